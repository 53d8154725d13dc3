# quorvelin_changelog_epoch(<changelog> <variable>)
#
# Sets <variable> to the date of the newest entry of a Debian changelog,
# the first line of the form " -- NAME <ADDRESS>  Fri, 18 Dec 2026 12:00:00
# +0000", as seconds since 1970-01-01 UTC: the value dpkg-parsechangelog
# gives SOURCE_DATE_EPOCH.
function(quorvelin_changelog_epoch changelog variable)
  file(STRINGS "${changelog}" trailers REGEX "^ -- ")
  list(GET trailers 0 newest)
  if(NOT newest MATCHES
     " ([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ([0-9][0-9]):([0-9][0-9]):([0-9][0-9]) ([+-])([0-9][0-9])([0-9][0-9])$")
    message(FATAL_ERROR "no date in the newest entry of ${changelog}: ${newest}")
  endif()
  set(day ${CMAKE_MATCH_1})
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(FIND months ${CMAKE_MATCH_2} month)
  if(month LESS 0)
    message(FATAL_ERROR "no month ${CMAKE_MATCH_2} in the newest entry of ${changelog}")
  endif()
  math(EXPR month "${month} + 1")
  set(year ${CMAKE_MATCH_3})
  set(time "${CMAKE_MATCH_4} * 3600 + ${CMAKE_MATCH_5} * 60 + ${CMAKE_MATCH_6}")
  math(EXPR offset "${CMAKE_MATCH_8} * 3600 + ${CMAKE_MATCH_9} * 60")
  if(CMAKE_MATCH_7 STREQUAL "-")
    math(EXPR offset "0 - ${offset}")
  endif()
  # Days since 1970-01-01 of a proleptic Gregorian date, with the year
  # counted from March so that a leap day ends it.
  if(month LESS_EQUAL 2)
    math(EXPR year "${year} - 1")
  endif()
  math(EXPR era "${year} / 400")
  math(EXPR year_of_era "${year} - ${era} * 400")
  math(EXPR day_of_year "(153 * ((${month} + 9) % 12) + 2) / 5 + ${day} - 1")
  math(EXPR day_of_era
    "${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + ${day_of_year}")
  math(EXPR days "${era} * 146097 + ${day_of_era} - 719468")
  math(EXPR seconds "${days} * 86400 + ${time} - ${offset}")
  set(${variable} ${seconds} PARENT_SCOPE)
endfunction()
