#include "calendar/CalendarPage.h"

#include <QDate>

namespace kolvi::CalendarPage {

bool validDay(const std::optional<QString> &text)
{
    if (!text || text->size() != 10)
        return false;
    const QString &t = *text;
    int fields[3] = {0, 0, 0};
    const int starts[3] = {0, 5, 8};
    const int lengths[3] = {4, 2, 2};
    if (t[4] != u'-' || t[7] != u'-')
        return false;
    for (int f = 0; f < 3; ++f) {
        for (int i = starts[f]; i < starts[f] + lengths[f]; ++i) {
            const char16_t c = t[i].unicode();
            if (c < u'0' || c > u'9')
                return false;
            fields[f] = fields[f] * 10 + (c - u'0');
        }
    }
    // Year 0000 does not exist in the Gregorian calendar.
    return fields[0] >= 1 && QDate(fields[0], fields[1], fields[2]).isValid();
}

} // namespace kolvi::CalendarPage
