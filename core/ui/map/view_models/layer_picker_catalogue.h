#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

class AppLocalizations;

// What the layer picker shows, as pure tables: the data types in list order with their long
// names, which types offer contour overlays, the trigger's face for a selection, the label of an
// instrument row and the badges of the rail beside an instrument list.
class LayerPickerCatalogue {
public:
    struct DataType {
        QString key;            // "SST", "Chl", ...
        QString longNameKey;    // message key of the long name
        bool hasOverlayToggles; // its instrument rows carry an overlay toggle
    };

    // The icons of the trigger's face, named after the Material icon set.
    enum class FaceIcon { none, layers, northEast, brightness6 };
    // The trigger's face: a text, or an icon when the text is none.
    struct TriggerFace {
        std::optional<QString> text;
        FaceIcon icon = FaceIcon::none;
        friend bool operator==(const TriggerFace&, const TriggerFace&) = default;
    };
    // The badges beside an instrument list: one stretch over `count` rows, the bolt badge (quick,
    // partial coverage) beside the first and the done-all badge (slow, complete) beside the last.
    struct SpectrumRail {
        int count = 0;
        QString topTooltip;
        QString bottomTooltip;
        friend bool operator==(const SpectrumRail&, const SpectrumRail&) = default;
    };

    // Every data type, top of the list first.
    static const QList<DataType>& allDataTypes();
    // The list minus `excluded`, in list order.
    static QList<DataType> offeredDataTypes(const QSet<QString>& excluded);
    static const DataType* dataType(const QString& key);

    // The long name of a data type, or the type itself when the table has none.
    static QString longName(const AppLocalizations& texts, const QString& dataType);
    static TriggerFace triggerFace(const AppLocalizations& texts, const std::optional<QString>& dataType,
                                   const std::optional<QString>& instrument);
    static QString instrumentLabel(const AppLocalizations& texts, const QString& dataType, const QString& instrument);
    // "SST" and "Chl" lists of at least three rows: one segment over all of them, the quick
    // partial product on top, the slow complete one at the bottom; every other list none.
    static std::optional<SpectrumRail> spectrumRail(const AppLocalizations& texts, const QString& dataType,
                                                    int rowCount);
};
