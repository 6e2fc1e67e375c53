#pragma once

// One scheduled job. The daemon keeps an empty record from start-up for
// resetting a scheduled backup; the record's fields come with the scheduler.
class KavoraScheduleItem
{
public:
    KavoraScheduleItem() = default;
};
