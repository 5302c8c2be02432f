#!/usr/bin/env python3
"""Runs tools/layout/check_layout.py over the small trees in fixtures/ and compares what it prints."""

import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKER = os.path.join(HERE, "..", "..", "..", "tools", "layout", "check_layout.py")
FIXTURES = os.path.join(HERE, "fixtures")

TILES = "core/data/services/tiles"
MARKS = "core/data/services/marks"
UTILS = "core/utils"
WIDGETS = "core/ui/widgets"
UI = "core/ui"

# fixture -> (exit status, the lines printed before the closing count, in order)
CASES = {
    "clean": (0, []),
    "forbidden_edge": (1, [
        "core/data/content/species_table.h:3: core/data/content/gone.h is neither in the source tree nor a "
        "generated header",
        "core/data/models/route.h:3: core/data/models may not include core/data/content: "
        "core/data/content/species_table.h",
        "core/data/net/http_client.cpp:2: core/data/net may not include app: app/shell/main_window.h",
        "core/data/services/location/own_location.cpp:1: service area location may not include service area "
        "instruments: core/data/services/instruments/hub.h",
        "core/l10n/app_locale.cpp:1: core/l10n may not include tests: tests/support/fake_clock.h",
        "core/ui/map/view_models/map_view_model.h:3: map view models may not include core/ui/widgets/style: "
        "core/ui/widgets/style/app_scale.h",
        "core/ui/map/view_models/map_view_model.h:4: map view models may not include core/ui/map/views: "
        "core/ui/map/views/picker.h",
        "core/ui/map/views/picker.h:3: core/ui/map/views may not include core/data/models: "
        "core/data/models/route.h",
        "core/ui/settings/views/settings_page.h:3: core/ui/settings/views may not include core/ui/map/views: "
        "core/ui/map/views/picker.h",
        "core/ui/stray/about.h:3: core/ui/stray has no row in the layout table",
        "core/utils/geo/geo_point.h:3: core/utils includes nothing of ours, but includes "
        f"{TILES}/layers/raster_layer_table.h",
    ]),
    "cycle": (1, [
        f"{MARKS}/marks_store.h:3: include cycle between units: "
        f"{MARKS}/marks_store -> {MARKS}/route_store -> {MARKS}/point_codec -> {MARKS}/marks_store",
        f"    {MARKS}/marks_store.h:3: {MARKS}/marks_store -> {MARKS}/route_store",
        f"    {MARKS}/route_store.cpp:2: {MARKS}/route_store -> {MARKS}/point_codec",
        f"    {MARKS}/point_codec.h:3: {MARKS}/point_codec -> {MARKS}/marks_store",
        "core/utils/clock.cpp:2: include cycle between units: core/utils/clock -> core/utils/timer_source "
        "-> core/utils/clock",
        "    core/utils/clock.cpp:2: core/utils/clock -> core/utils/timer_source",
        "    core/utils/timer_source.cpp:2: core/utils/timer_source -> core/utils/clock",
    ]),
    "past_route_api": (1, [
        f"{TILES}/conversion/terrain_dem_route_handler.cpp:2: service area tiles/conversion may include "
        "service area tiles/proxy only through the route-handler API; "
        f"{TILES}/proxy/http/tile_proxy_connection.h is not part of it",
        f"{TILES}/layers/layer_routes.cpp:1: service area tiles/layers may not include service area "
        f"tiles/proxy: {TILES}/proxy/tile_route_handler.h",
        f"{TILES}/productivity/productivity_route_handler.cpp:4: service area tiles/productivity may include "
        f"service area tiles/proxy only through the route-handler API; {TILES}/proxy/tile_proxy_router.h "
        "is not part of it",
    ]),
    "folder_cycle": (1, [
        "app/shell/main_window.cpp:2: include cycle between folders: app/shell -> app/startup -> app/shell",
        "    app/shell/main_window.cpp:2: app/shell -> app/startup",
        "    app/startup/startup_steps.cpp:2: app/startup -> app/shell",
        f"{UTILS}/async/single_flight.h:3: include cycle between folders: "
        f"{UTILS}/async -> {UTILS}/geo -> {UTILS}/async",
        f"    {UTILS}/async/single_flight.h:3: {UTILS}/async -> {UTILS}/geo",
        f"    {UTILS}/geo/geo_box.h:3: {UTILS}/geo -> {UTILS}/async",
        f"{UTILS}/async/serial_queue.cpp:2: include cycle between folders: "
        f"{UTILS}/async -> {UTILS}/telemetry -> {UTILS}/geo -> {UTILS}/async",
        f"    {UTILS}/async/serial_queue.cpp:2: {UTILS}/async -> {UTILS}/telemetry",
        f"    {UTILS}/telemetry/tracer.h:3: {UTILS}/telemetry -> {UTILS}/geo",
        f"    {UTILS}/geo/geo_box.h:3: {UTILS}/geo -> {UTILS}/async",
    ]),
    "kit_floors": (1, [
        f"{WIDGETS}/buttons/round_button.h:3: {WIDGETS}/buttons has no row in the layout table",
        f"{WIDGETS}/controls/primary_button.h:4: {WIDGETS}/controls may not include {WIDGETS}/layout: "
        f"{WIDGETS}/layout/drawer_host.h",
        f"{WIDGETS}/pickers/picker_rail.h:4: {WIDGETS}/stray_button.h lies in no folder of the layout table",
        f"{WIDGETS}/settings/settings_row.h:4: {WIDGETS}/settings may not include {WIDGETS}/sheets: "
        f"{WIDGETS}/sheets/sheet_header.h",
        f"{WIDGETS}/sheets/bottom_sheet.h:6: {WIDGETS}/sheets may not include {WIDGETS}/pickers: "
        f"{WIDGETS}/pickers/picker_rail.h",
        f"{WIDGETS}/sheets/metadata_row.cpp:2: {WIDGETS}/sheets may not include map view models: "
        f"{UI}/map/view_models/map_view_model.h",
        f"{WIDGETS}/sheets/metadata_row.cpp:3: {WIDGETS}/sheets may not include core/data/models: "
        "core/data/models/route.h",
        f"{WIDGETS}/stray_button.h:3: {WIDGETS} has no row in the layout table",
        f"{WIDGETS}/stray_label.h:1: {WIDGETS} has no row in the layout table",
        f"{WIDGETS}/style/app_scale.h:4: {WIDGETS}/style may not include {WIDGETS}/controls: "
        f"{WIDGETS}/controls/tap_area.h",
    ]),
    "view_model_edges": (1, [
        f"{UI}/gallery/view_models/sample_view_model.h:3: {UI}/gallery/view_models has no row in the layout table",
        f"{UI}/info/view_models/about_view_model.h:3: info view models may not include {UI}/info/views: "
        f"{UI}/info/views/about_view.h",
        f"{UI}/info/views/about_view.h:3: {UI}/info/views may not include core/data/models: "
        "core/data/models/route.h",
        f"{UI}/instruments/view_models/instruments_view_model.h:5: instruments view models may not include "
        f"{WIDGETS}/controls: {WIDGETS}/controls/tap_area.h",
        f"{UI}/marks/view_models/route_view_model.cpp:2: marks view models may not include map view models: "
        f"{UI}/map/view_models/map_view_model.h",
        f"{UI}/settings/view_models/settings_view_model.cpp:2: settings view models may not include map view "
        f"models: {UI}/map/surface/map_surface.h",
        f"{UI}/species/view_models/fish_guide_view_model.h:4: species view models may not include marks view "
        f"models: {UI}/marks/view_models/points_view_model.h",
        f"{UI}/map/view_models/map_view_model.cpp:2: include cycle between folders: "
        f"{UI}/map/view_models -> {UI}/marks/view_models -> {UI}/map/view_models",
        f"    {UI}/map/view_models/map_view_model.cpp:2: {UI}/map/view_models -> {UI}/marks/view_models",
        f"    {UI}/marks/view_models/route_view_model.cpp:2: {UI}/marks/view_models -> {UI}/map/view_models",
    ]),
}


def run_checker(*args):
    return subprocess.run([sys.executable, CHECKER, *args], capture_output=True, text=True, timeout=60)


class CheckLayoutTest(unittest.TestCase):
    def test_fixture_trees(self):
        for fixture, (status, findings) in CASES.items():
            with self.subTest(fixture=fixture):
                result = run_checker(os.path.join(FIXTURES, fixture))
                lines = result.stdout.splitlines()
                self.assertEqual(result.returncode, status, result.stdout + result.stderr)
                self.assertEqual(lines[:-1], findings)
                self.assertTrue(lines[-1].startswith("layout: "), lines[-1])

    def test_root_without_core_is_a_usage_error(self):
        result = run_checker(HERE)
        self.assertEqual(result.returncode, 2)
        self.assertIn("usage:", result.stderr)


if __name__ == "__main__":
    unittest.main()
