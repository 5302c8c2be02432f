/*
 * Passes each posted text on as a signal, unparsed and unchanged.
 */
#include "core/ui/map/page/map_page_channel.h"

void MapPageChannel::postMessage(const QString& json)
{
    emit messageReceived(json);
}
