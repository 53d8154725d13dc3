// The fixture of the tests of which way the text reaches its output and
// how a run replaces a file.
#ifndef QUORVELIN_TESTS_ROUTES_ROUTE_FIXTURE_H_
#define QUORVELIN_TESTS_ROUTES_ROUTE_FIXTURE_H_

#include <string>

#include "program_runner.h"

/// A scratch directory, and the text a run writes.
class RouteTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    new_text_ = reference_text();
  }
  std::string new_text_;
};

#endif  // QUORVELIN_TESTS_ROUTES_ROUTE_FIXTURE_H_
