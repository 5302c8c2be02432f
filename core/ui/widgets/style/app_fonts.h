#pragma once

#include <QRawFont>
#include <QString>
#include <QStringList>

// The faces the interface bundles (compiled in as resources from the project's npm tree): the
// Material Icons family in its Filled, Outlined and Round styles, and Roboto Mono. load() runs at
// start (the application, the tests and the gallery call it; the icon and text styles call it
// too, so nothing draws before it): it registers Roboto Mono with the font database and reads the
// three icon faces. It runs once; later calls answer the first result.
//
// The icon faces are drawn from their own bytes (QRawFont), not looked up by family name: the
// system may carry another "Material Icons" (Debian's), and a name lookup could pick either.
class AppFonts {
public:
    enum class IconFace { filled, outlined, round };

    // What was loaded; `missing` names each bundled face that could not be read.
    struct Report {
        QStringList missing;
        bool complete() const { return missing.isEmpty(); }
    };

    static const Report& load();

    // The face at `pixelSize`; an invalid font when the face is not bundled.
    static QRawFont iconFace(IconFace face, double pixelSize);
    // "Roboto Mono" once loaded.
    static QString monoFamily();
};
