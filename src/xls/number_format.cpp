/*
 * Decides whether a number format shows a date: built-in formats by id range, and format strings
 * by counting date letters against digit placeholders once quoted text, escaped characters,
 * separators and bracketed parts are stripped.
 */
#include "xls/number_format.h"

namespace xls {

bool IsBuiltInDateFormat(int id)
{
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) ||
           (id >= 50 && id <= 58);
}

bool IsDateFormatString(const QString& format)
{
    // Drop quoted text, the character after \ _ * and the separators $-+/(): and space.
    QString reduced;
    enum { Plain, Quoted, Escaped } state = Plain;
    for (const QChar c : format) {
        switch (state) {
        case Plain:
            if (c == u'"')
                state = Quoted;
            else if (c == u'\\' || c == u'_' || c == u'*')
                state = Escaped;
            else if (!QStringView(u"$-+/(): ").contains(c))
                reduced.append(c);
            break;
        case Quoted:
            if (c == u'"')
                state = Plain;
            break;
        case Escaped:
            state = Plain;
            break;
        }
    }
    // Drop [colour], [condition] and [h]-style parts.
    QString s;
    for (qsizetype i = 0; i < reduced.size(); ++i) {
        if (reduced[i] == u'[') {
            // A [ with no closing ] stays in s as a plain character, and reading goes on after it.
            const qsizetype close = reduced.indexOf(u']', i + 1);
            if (close >= 0) {
                i = close;
                continue;
            }
        }
        s.append(reduced[i]);
    }
    if (s == u"0.00E+00" || s == u"##0.0E+0" || s.compare(u"General", Qt::CaseInsensitive) == 0 || s == u"@")
        return false;
    int dates = 0, numbers = 0;
    for (const QChar c : s) {
        if (QStringView(u"ymdhsYMDHS").contains(c))
            ++dates;
        else if (c == u'0' || c == u'#' || c == u'?')
            ++numbers;
    }
    // A tie is not a date. For example, "dd/mm/yyyy" reduces to "ddmmyyyy", eight date letters
    // against no placeholders, so it is a date; "0.00" has three placeholders and no letters.
    return dates > numbers;
}

}  // namespace xls
