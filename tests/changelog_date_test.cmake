# The changelog's date as SOURCE_DATE_EPOCH, against values that GNU date
# gives for the same dates (date -d "..." +%s).
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/ChangelogDate.cmake)
set(cases
  "Fri, 18 Dec 2026 12:00:00 +0000=1797595200"
  "Thu, 29 Feb 2024 23:59:59 -0130=1709256599"
  "Thu, 01 Jan 1970 00:00:00 +0000=0"
  "Sun, 31 Dec 2000 08:09:07 +0530=978230347")
set(changelog ${WORK_DIR}/changelog)
foreach(case IN LISTS cases)
  string(REPLACE "=" ";" case "${case}")
  list(GET case 0 date)
  list(GET case 1 expected)
  # An older entry below the newest must not count.
  file(WRITE ${changelog} "quorvelin (2.0.0) unstable; urgency=medium\n\n  * Newer.\n\n"
    " -- someone <someone@example.org>  ${date}\n\n"
    "quorvelin (1.0.0) unstable; urgency=medium\n\n  * Older.\n\n"
    " -- someone <someone@example.org>  Mon, 01 Jan 1990 00:00:00 +0000\n")
  quorvelin_changelog_epoch(${changelog} epoch)
  if(NOT epoch STREQUAL expected)
    message(FATAL_ERROR "${date}: ${epoch}, not ${expected}")
  endif()
endforeach()
