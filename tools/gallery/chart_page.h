#pragma once

class MainNavigationScreen;
class QWidget;

// The chart screen on a gallery page: the navigation shell over a painted stand-in for the web
// map, with every chart view model; the crosshair readout reads from a loopback stand-in for the
// tile proxy. `firstLaunch` shows the disclaimer.
MainNavigationScreen* buildChart(QWidget* page, bool firstLaunch);
// The chart built on `page`.
MainNavigationScreen* chartOf(QWidget* page);
