// The 320 x 240 analysis grid and its geometry, with the background and blackout checks of
// frame conversion: the library's names for what it shares with the webcam library.
#pragma once

#include <zyta/view/background.h>
#include <zyta/view/view_geometry.h>

namespace zyta::handtrack {

using view::BackgroundState;
using view::flipped_index;
using view::grid_index;
using view::kGridHeight;
using view::kGridSize;
using view::kGridWidth;
using view::kSmallHeight;
using view::kSmallWidth;
using view::MapPoint;
using view::PixelTables;
using view::SlotGeometry;
using view::update_blackout;
using view::ViewGeometry;

} // namespace zyta::handtrack
