#pragma once

#include <QString>
#include <QStringView>
#include <Qt>

// Bidirectional text, in one place: how a run of one direction sits inside text of the other,
// and which direction a paragraph reads in.
//
// A paragraph takes its base direction from the language it is written in (the layout
// direction of its view), never from its first letter: "ما المقصود بـ SST؟" starts at the right
// with its Arabic words and ends with "؟" at the left. Runs that must read left to right
// whatever surrounds them (an e-mail address, coordinates, a number with its unit, a file name)
// go into a sentence isolated, so the algorithm keeps each whole and where the sentence puts
// it. A view whose whole text is such a run (a value, a coordinate) reads it left to right and
// still aligns it to its reader's start.
namespace BidiText {

// LEFT-TO-RIGHT ISOLATE + run + POP DIRECTIONAL ISOLATE: a run that reads left to right inside
// any sentence; its neutral characters (".", "@", "-", "+", "°") stay inside it. Empty stays
// empty.
QString isolateLtr(QStringView run);

// FIRST STRONG ISOLATE + run + POP DIRECTIONAL ISOLATE: a run of unknown direction (a name the
// user typed) that reads in its own direction without reordering the sentence around it.
QString isolate(QStringView run);

// `text` without directional isolates, embeddings, overrides and marks (for logs and checks).
QString withoutControls(QStringView text);

// Whether `text` has a letter of a right-to-left script (Hebrew, Arabic, Syriac, Thaana, N'Ko ...).
bool hasRightToLeftLetters(QStringView text);

// The base direction to lay `text` out in, in a view of direction `view`: the view's, except
// that text with no right-to-left letter at all (numbers, coordinates, e-mail addresses, Latin
// names) reads left to right in a right-to-left view.
Qt::LayoutDirection paragraphDirection(QStringView text, Qt::LayoutDirection view);

} // namespace BidiText
