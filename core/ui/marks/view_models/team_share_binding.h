#pragma once

class AnnotationViewModel;
class RouteViewModel;
class TeamShareService;

// Binds the team sharing to the chart's marked points and routes: the service reads and
// changes them through the view models' external entry points (which call no hook) and
// installs its hooks on both. The view models must outlive the service. The main screen calls
// it once and then starts a sync.
void bindTeamSharing(TeamShareService& service, AnnotationViewModel& points, RouteViewModel& routes);
