// The grid's list of points and their steps.
#include <gtest/gtest.h>

#include "models.h"

namespace {

TEST(GridPointsTest, ListsEveryPointOnceInRowMajorOrder) {
  // One more point, which must stay as it was.
  GridPoint points[kGridPoints + 1];
  points[kGridPoints] = GridPoint{-1.0, -1.0, -1.0};
  grid_points(points);
  EXPECT_EQ(points[kGridPoints].alpha, -1.0);
  EXPECT_EQ(points[kGridPoints].beta, -1.0);
  EXPECT_EQ(points[kGridPoints].h, -1.0);
  EXPECT_EQ(points[1].alpha, 0.1);  // alpha varies fastest
  EXPECT_EQ(points[1].beta, 0.01);
  EXPECT_EQ(points[1].h, 0.0001);
  EXPECT_EQ(points[12].h, 0.01);  // alpha 0.1, beta 0.1: inside the border
  EXPECT_EQ(points[kGridPoints - 1].alpha, 0.99);
  EXPECT_EQ(points[kGridPoints - 1].beta, 0.99);
  EXPECT_EQ(points[kGridPoints - 1].h, 0.0001);
}

}  // namespace
