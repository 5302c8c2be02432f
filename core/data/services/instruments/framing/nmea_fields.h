#pragma once

#include <QStringView>

#include <array>

// The fields of a sentence body split at ",", in one pass: field 0 is the address ("$" or "!"
// with talker and type), empty fields stay empty. The first `N` are kept; `count` counts all.
template <int N>
struct NmeaFields {
    std::array<QStringView, N> at;
    int count = 0;

    // The field, or an empty view for one not kept or not there.
    QStringView operator[](int i) const { return i >= 0 && i < count && i < N ? at[std::size_t(i)] : QStringView(); }
    bool has(int i) const { return i < count; }

    static NmeaFields split(QStringView body)
    {
        NmeaFields f;
        const char16_t* p = body.utf16();
        const char16_t* const end = p + body.size();
        const char16_t* start = p;
        for (; p != end; ++p) {
            if (*p == u',') {
                f.keep(start, p);
                start = p + 1;
            }
        }
        f.keep(start, end);
        return f;
    }

private:
    void keep(const char16_t* from, const char16_t* to)
    {
        if (count < N)
            at[std::size_t(count)] = QStringView(from, to);
        ++count;
    }
};
