#pragma once

#include "models/content_bean.h"

namespace vorlen::notes::cards {

/// The link collection's own calls that a card's extraction and summary rows start: parse a
/// collected link again, or stop its parse. Never awaited by the card; the note comes back through
/// the list when the answer changes it.
class LinkParseTasks {
public:
    virtual ~LinkParseTasks() = default;
    /// Extracts the note's link again (and summarises it when the note asks for a summary).
    virtual void reParseTask(const ContentBean& note) = 0;
    /// Stops the running or failed parse of the note's link.
    virtual void cancelParseTask(const ContentBean& note) = 0;
};

}  // namespace vorlen::notes::cards
