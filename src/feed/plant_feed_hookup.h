#pragma once
// The plant feed joined to the program: the journal tells it of each entry, the window of the
// station's state, and it gives the window its problem for the operator. Started when the
// settings store's [mqtt] section names a broker.

#include "feed/feed_settings.h"
#include "feed/plant_feed.h"

#include <memory>

namespace console {
class TfrmMainLite;
}
namespace record {
class Journal;
}

namespace feed {

class PlantFeedHookup {
public:
    PlantFeedHookup(console::TfrmMainLite& window, record::Journal& journal, FeedSettings settings);
    // Unhooks the window and the journal, then the feed leaves the broker.
    ~PlantFeedHookup();
    PlantFeedHookup(const PlantFeedHookup&) = delete;
    PlantFeedHookup& operator=(const PlantFeedHookup&) = delete;

    PlantFeed& Feed() { return *feed_; }

private:
    console::TfrmMainLite& window_;
    record::Journal& journal_;
    std::unique_ptr<PlantFeed> feed_;
};

// The feed as the program starts it, from the settings store; nullptr when it names no broker.
std::unique_ptr<PlantFeedHookup> StartPlantFeed(console::TfrmMainLite& window, record::Journal& journal);

}  // namespace feed
