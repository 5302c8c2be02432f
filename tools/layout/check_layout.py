#!/usr/bin/env python3
"""Checks which way the #include lines between our folders run.

Reads every `#include "core/..."` (and "app/...", "tests/...") line of the C++ files under core/ and
app/ and reports, as `file:line: what is wrong`:
- an include the table below does not allow (the rows of "Which way includes may run" of the project
  layout; a folder always includes itself);
- a file that lies in no folder of the table (for instance one directly in core/ui/widgets/, outside
  the kit's floors);
- an include of one of our headers that is neither in the source tree nor made at build time;
- every include cycle between units, once, as the chain of units with the file:line of each edge.
  A unit is one folder's `name.h` with its `name.cpp`; units are joined when either file of one
  includes a header of the other;
- every include cycle between folders (a folder is the directory a file lies in), once, as the chain
  of folders with the file:line of one include for each edge.

Usage: check_layout.py <project root>. Exit status 0 when nothing is found, 1 on any finding,
2 when the root holds no core/ folder.
"""

import os
import posixpath
import re
import sys
from collections import defaultdict

SCANNED_FOLDERS = ("core", "app")
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc")
INCLUDE = re.compile(r'^\s*#\s*include\s*["<]((?:core|app|tests)/[^">]+)[">]')

# Made at build time under the build's generated folder, with these paths.
GENERATED_HEADERS = (
    re.compile(r"core/l10n/app_localizations_[a-z_]+\.h"),
    re.compile(r"core/ui/map/page/map_page_scripts\.h"),
    re.compile(r"core/data/services/telemetry/otlp_trace\.pb\.h"),
)

# The areas of the user interface that have view models (core/ui/<area>/view_models) and views.
UI_AREAS = ("map", "marks", "instruments", "species", "settings", "account", "info", "navigation")
_AREA = "|".join(UI_AREAS)

# The floors of the widget kit, bottom up; the composites share a floor and do not include each other.
COMPOSITES = ("layout", "sheets", "settings", "pickers")

# Which folder a file lies in: (path pattern, folder kind). The first match wins. The pattern's group
# names the folder within the kind that includes itself freely: the service area, the view-model area,
# the views folder or the kit's floor folder.
FOLDERS = (
    (r"core/utils/", "utils"),
    (r"core/l10n/", "l10n"),
    (r"core/data/models/", "models"),
    (r"core/data/content/", "content"),
    (r"core/data/storage/", "storage"),
    (r"core/data/net/", "net"),
    (r"core/data/services/(tiles/[^/]+|[^/]+)/", "services"),
    (r"(core/ui/widgets/style)/", "widget style"),
    (r"(core/ui/widgets/controls)/", "widget controls"),
    (rf"(core/ui/widgets/(?:{'|'.join(COMPOSITES)}))/", "widget composites"),
    (rf"core/ui/({_AREA})/view_models/", "view models"),
    (r"core/ui/(map)/surface/", "view models"),  # the MapSurface interface
    (r"core/ui/(map)/page/", "view models"),  # the page builders
    (rf"(core/ui/(?:{_AREA})/views)/", "views"),
    (r"app/", "app"),
    (r"tests/", "tests"),
)

DATA = ("models", "content", "storage", "net", "services")
WIDGETS = ("widget style", "widget controls", "widget composites")
CORE = DATA + ("utils", "l10n", "view models", "views") + WIDGETS

# Which folder kinds each kind may include, besides its own folder (own service area, own view-model
# area, own views folder, own floor of the kit). Nothing lists app or tests: nothing includes app, and
# product code never includes tests. Service areas and view-model areas include each other only along
# AREA_EDGES and VIEW_MODEL_EDGES.
MAY_INCLUDE = {
    "utils": (),
    "models": ("utils",),
    "content": ("models", "utils"),
    "storage": ("utils",),
    "net": ("utils",),
    "l10n": ("utils",),
    "services": ("models", "content", "storage", "net", "utils"),
    "view models": DATA + ("l10n", "utils"),
    "views": ("view models",) + WIDGETS + ("l10n", "utils"),
    "widget style": ("utils",),
    "widget controls": ("widget style", "l10n", "utils"),
    "widget composites": ("widget controls", "widget style", "l10n", "utils"),
    "app": CORE + ("app",),
}

# The only tiles/proxy headers a feature area's route handlers include.
ROUTE_HANDLER_API = (
    "core/data/services/tiles/proxy/tile_route_handler.h",
    "core/data/services/tiles/proxy/tile_route.h",
    "core/data/services/tiles/proxy/tile_proxy_context.h",
    "core/data/services/tiles/proxy/tile_worker_link.h",  # TileProxyContext::link(), kept by pool work
    "core/data/services/tiles/proxy/converted_tile_flow.h",
    "core/data/services/tiles/proxy/http/tile_proxy_request.h",
    "core/data/services/tiles/proxy/http/tile_proxy_response.h",
    "core/data/services/tiles/proxy/http/tile_proxy_responder.h",
)

# Includes between service areas: (from, to) -> the headers of `to` allowed, or None for any.
AREA_EDGES = {
    ("tiles/proxy", "tiles/upstream"): None,
    ("tiles/conversion", "tiles/proxy"): ROUTE_HANDLER_API,
    ("tiles/productivity", "tiles/proxy"): ROUTE_HANDLER_API,
    ("tiles/layers", "tiles/conversion"): None,
    ("tiles/productivity", "tiles/conversion"): None,
    ("team", "account"): None,
}

# Includes between view-model areas (core/ui/map/surface and core/ui/map/page count as map's view
# models): area -> the other areas whose view models it may include.
VIEW_MODEL_EDGES = {
    "navigation": ("map", "marks", "instruments", "species", "account", "settings"),
    "map": ("marks", "settings"),
    "marks": ("settings",),
    "species": ("map", "settings"),
    "instruments": ("settings",),
    "settings": (),
    "account": (),
    "info": (),
}

KIND_LABELS = {
    "utils": "core/utils",
    "l10n": "core/l10n",
    "models": "core/data/models",
    "content": "core/data/content",
    "storage": "core/data/storage",
    "net": "core/data/net",
}

MAX_CYCLES_PER_GROUP = 20


class Folder:
    """Where a file lies: its kind, and the folder within the kind that includes itself freely."""

    def __init__(self, kind, own):
        self.kind = kind
        self.own = own

    def label(self):
        if self.kind == "services":
            return "service area " + self.own
        if self.kind == "view models":
            return self.own + " view models"
        if self.kind == "views" or self.kind in WIDGETS:
            return self.own
        return KIND_LABELS.get(self.kind, self.kind)


def folder_of(path):
    for pattern, kind in FOLDERS:
        match = re.match(pattern, path)
        if match:
            return Folder(kind, match.group(1) if match.groups() else kind)
    return None


def unit_of(path):
    return posixpath.splitext(path)[0]


def source_files(root):
    for top in SCANNED_FOLDERS:
        for folder, _dirs, files in os.walk(os.path.join(root, top)):
            for name in files:
                if name.endswith(SOURCE_SUFFIXES):
                    yield posixpath.relpath(os.path.join(folder, name), root).replace(os.sep, "/")


def read_includes(root, path):
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as text:
        for number, line in enumerate(text, start=1):
            match = INCLUDE.match(line)
            if match:
                yield number, posixpath.normpath(match.group(1))


def edge_finding(header, source, target):
    """The text of what is wrong with `path` including `header`, or None when allowed."""
    if source.own == target.own and source.kind == target.kind:
        return None
    if target.kind in MAY_INCLUDE[source.kind]:
        return None
    if source.kind == "services" and target.kind == "services":
        edge = (source.own, target.own)
        if edge not in AREA_EDGES:
            return f"{source.label()} may not include {target.label()}: {header}"
        allowed = AREA_EDGES[edge]
        if allowed is None or header in allowed:
            return None
        return (f"{source.label()} may include {target.label()} only through the route-handler API; "
                f"{header} is not part of it")
    if source.kind == "view models" and target.kind == "view models" \
            and target.own in VIEW_MODEL_EDGES[source.own]:
        return None
    if not MAY_INCLUDE[source.kind]:
        return f"{source.label()} includes nothing of ours, but includes {header}"
    return f"{source.label()} may not include {target.label()}: {header}"


def check_edges(root, files, includes):
    findings = []
    for path in files:
        source = folder_of(path)
        if source is None:
            number = includes[path][0][0] if includes[path] else 1
            findings.append(f"{path}:{number}: {posixpath.dirname(path)} has no row in the layout table")
            continue
        for number, header in includes[path]:
            where = f"{path}:{number}"
            if not os.path.isfile(os.path.join(root, header)) \
                    and not any(generated.fullmatch(header) for generated in GENERATED_HEADERS):
                findings.append(f"{where}: {header} is neither in the source tree nor a generated header")
                continue
            target = folder_of(header)
            if target is None:
                findings.append(f"{where}: {header} lies in no folder of the layout table")
                continue
            finding = edge_finding(header, source, target)
            if finding:
                findings.append(f"{where}: {finding}")
    return findings


def include_graph(files, includes, node_of):
    """node -> {included node: (file, line) of the include that joins them}, where node_of names the
    unit or the folder of a path; a header's own include line is preferred to a .cpp's, the first
    line of a file to later ones."""
    graph = defaultdict(dict)
    for path in sorted(files, key=lambda p: (not p.endswith((".h", ".hpp")), p)):
        for number, header in includes[path]:
            source, target = node_of(path), node_of(header)
            if source != target and target not in graph[source]:
                graph[source][target] = (path, number)
    return graph


def strongly_connected(graph):
    """Groups of units (or folders) that reach each other (Tarjan's algorithm, without recursion)."""
    index, low, on_stack, stack, groups = {}, {}, set(), [], []
    for start in sorted(graph):
        if start in index:
            continue
        work = [(start, iter(sorted(graph[start])))]
        index[start] = low[start] = len(index)
        stack.append(start)
        on_stack.add(start)
        while work:
            node, successors = work[-1]
            advanced = False
            for successor in successors:
                if successor not in index:
                    index[successor] = low[successor] = len(index)
                    stack.append(successor)
                    on_stack.add(successor)
                    work.append((successor, iter(sorted(graph.get(successor, {})))))
                    advanced = True
                    break
                if successor in on_stack:
                    low[node] = min(low[node], index[successor])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                group = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    group.append(member)
                    if member == node:
                        break
                groups.append(sorted(group))
    return groups


def cycles_in(group, graph, limit):
    """Elementary cycles within one group, each once: it starts at its smallest member."""
    members = set(group)
    found = []
    for start in group:
        path = [start]
        pending = [iter(sorted(graph[start]))]
        while pending and len(found) < limit:
            successor = next(pending[-1], None)
            if successor is None:
                pending.pop()
                path.pop()
            elif successor == start:
                found.append(path + [start])
            elif successor in members and successor > start and successor not in path:
                path.append(successor)
                pending.append(iter(sorted(graph[successor])))
    return found


def cycle_findings(graph, groups, between):
    """Each elementary cycle of each group as the chain of its members, with the file:line of each edge."""
    findings = []
    for group in groups:
        if len(group) < 2:
            continue
        cycles = cycles_in(group, graph, MAX_CYCLES_PER_GROUP + 1)
        for cycle in cycles[:MAX_CYCLES_PER_GROUP]:
            edges = [(a, b, graph[a][b]) for a, b in zip(cycle, cycle[1:])]
            first = edges[0][2]
            lines = [f"{first[0]}:{first[1]}: include cycle between {between}: " + " -> ".join(cycle)]
            lines += [f"    {path}:{number}: {a} -> {b}" for a, b, (path, number) in edges]
            findings.append("\n".join(lines))
        if len(cycles) > MAX_CYCLES_PER_GROUP:
            path, number = graph[cycles[0][0]][cycles[0][1]]
            findings.append(f"{path}:{number}: more include cycles than shown among: " + ", ".join(group))
    return findings


def check_cycles(files, includes):
    graph = include_graph(files, includes, unit_of)
    return cycle_findings(graph, strongly_connected(graph), "units")


def check_folder_cycles(files, includes):
    """Cycles between folders, also where no two units form a cycle (a.h -> b.h one way, c.h -> d.h
    back); the groups in the order of their smallest folder."""
    graph = include_graph(files, includes, posixpath.dirname)
    return cycle_findings(graph, sorted(strongly_connected(graph)), "folders")


def main(argv):
    if len(argv) != 2 or not os.path.isdir(os.path.join(argv[1], "core")):
        print("usage: check_layout.py <project root holding core/>", file=sys.stderr)
        return 2
    root = argv[1]
    files = sorted(source_files(root))
    includes = {path: list(read_includes(root, path)) for path in files}
    findings = check_edges(root, files, includes) + check_cycles(files, includes) \
        + check_folder_cycles(files, includes)
    for finding in findings:
        print(finding)
    count = sum(len(lines) for lines in includes.values())
    if findings:
        print(f"layout: {len(findings)} finding(s) in {len(files)} files, {count} includes of ours")
        return 1
    print(f"layout: {len(files)} files, {count} includes of ours, all in the allowed directions, "
          "no cycles between units or folders")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
