/*
 * Ties a PlantFeed to the window and the journal for as long as the hookup lives: the journal's
 * write callback and the window's state follower call into the feed, and the feed's problems go to
 * the window.
 */
#include "feed/plant_feed_hookup.h"

#include "console/main_lite.h"
#include "record/journal.h"

namespace feed {

PlantFeedHookup::PlantFeedHookup(console::TfrmMainLite& window, record::Journal& journal,
                                 FeedSettings settings)
    : window_(window), journal_(journal),
      feed_(std::make_unique<PlantFeed>(std::move(settings), journal.Path()))
{
    PlantFeed* feed = feed_.get();
    QObject::connect(feed, &PlantFeed::ProblemChanged, &window_,
                     [&window](const QString& problem) { window.ShowPlantFeedProblem(problem); });
    journal_.SetOnWritten([feed] { feed->EntryWritten(); });
    window_.SetStateFollower([feed](const console::StationState& state) { feed->SetState(state); });
}

PlantFeedHookup::~PlantFeedHookup()
{
    // The callbacks are cleared before the feed is destroyed, so neither the window nor the
    // journal can call into a deleted feed.
    window_.SetStateFollower({});
    journal_.SetOnWritten({});
    feed_.reset();
}

std::unique_ptr<PlantFeedHookup> StartPlantFeed(console::TfrmMainLite& window, record::Journal& journal)
{
    // The feed's client id follows the station the console starts with unless the settings name one.
    FeedSettings settings = ReadFeedSettings(QString());
    if (!settings.Enabled())
        return nullptr;
    return std::make_unique<PlantFeedHookup>(window, journal, std::move(settings));
}

}  // namespace feed
