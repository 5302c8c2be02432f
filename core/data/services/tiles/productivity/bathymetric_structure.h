#pragma once

#include "core/data/services/tiles/productivity/depth_grid.h"
#include "core/data/services/tiles/productivity/score_clamp.h"

#include <array>
#include <optional>

// Bottom depth and bathymetric structure read from elevation tiles (the red-green-blue
// height encoding: h = −10000 + 0.1 × (R × 65536 + G × 256 + B) metres, depth = 6000 − h).
// The productivity renderer tests the species' minimum depth against the depth and lowers
// the score over flat bottom in shallow and middle-depth water with the structure factor.
// All pure functions over the depths of one decoded tile; safe on any thread.
class BathymetricStructure {
public:
    struct Signal {
        double confidence = 0;  // 1 down to 500 m, 0 from 2500 m, smooth between
        double reliefScore = 0; // largest depth difference ~1500 m around, ÷ 200 m, clamped to [0, 1]
    };

    static constexpr double kSearchDistanceM = 1500;
    static constexpr double kReliefScaleM = 200;
    static constexpr double kFullConfidenceDepthM = 500;
    static constexpr double kNoConfidenceDepthM = 2500;
    static constexpr int kMinStructureZoom = 5;

    // Depth in metres at a pixel, or none outside the image or where alpha is 0.
    // Land gives zero or negative depth; nothing here rejects it.
    static std::optional<double> sampleDepth(const DepthGrid& depths, int px, int py);
    // Bilinear depth at a continuous position (pixel centres on whole numbers); none outside
    // [0, width − 1] × [0, height − 1], for a non-number position, or when a corner has none.
    static std::optional<double> sampleDepthBilinear(const DepthGrid& depths, double fx, double fy);
    // v folded into [0, maxIndex] by mirroring at both ends; 0 when maxIndex ≤ 0.
    static double reflectCoord(double v, double maxIndex)
    {
        // Inside, as nearly every sample is, the position stands.
        if (maxIndex > 0 && v >= 0 && v <= maxIndex)
            return v;
        return reflectCoordFar(v, maxIndex);
    }
    // The signal at a position of the structure tile, or none: no depths, structure zoom absent
    // or ≤ 4, no depth at the centre, depth 2500 m or more, or a degenerate pixel size. The
    // relief is the largest |depth − centre depth| among the eight neighbours `radius` pixels
    // away (mirrored at the image edges; neighbours without a depth are skipped; 0 when all are).
    static std::optional<Signal> signal(const DepthGrid* depths, std::optional<int> structureZoom, double latitude,
                                        double fx, double fy);

    // signal() along one row of the structure tile (one latitude, one fy): what depends on the
    // row alone (the radius, the rows of the samples) is worked out once, so that each position
    // costs only its own columns and nine bilinear samples. The same numbers as signal().
    class RowSearch {
    public:
        RowSearch(const DepthGrid* depths, std::optional<int> structureZoom, double latitude, double fy);

        // False when no position of the row has a signal.
        bool any() const { return _depths != nullptr; }
        std::optional<Signal> at(double fx) const;

    private:
        const DepthGrid* _depths = nullptr;
        double _radius = 1;
        // The rows of the samples: fy − radius, fy and fy + radius, mirrored at the edges.
        std::array<DepthGrid::Axis, 3> _rows{};
    };
    // (s + (1 − s) × reliefScore − 1) × confidence + 1 with s = structureFloor clamped to [0, 1];
    // 1 without a signal. Never above 1.
    static double factor(const std::optional<Signal>& signal, double structureFloor)
    {
        if (!signal)
            return 1;
        const double s = scoreClamp(structureFloor, 0, 1);
        return (s + (1 - s) * signal->reliefScore - 1) * signal->confidence + 1;
    }
    // Continuous position, in the pixel grid of the ancestor tile d levels up, of the centre of
    // pixel p of tile coordinate v; p itself when d = 0.
    static double sourcePixelDouble(int v, int d, int p);

private:
    // reflectCoord() outside [0, maxIndex] or for a degenerate range.
    static double reflectCoordFar(double v, double maxIndex);
};
