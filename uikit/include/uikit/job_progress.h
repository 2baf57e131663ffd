#pragma once

// What a job running behind a small progress dialog shares with that dialog: the status text, the job's
// own measure, the stop request and the job's end. The job writes from its worker thread, the dialog reads
// on its timer; every member may be called from either thread.
//
//     JobProgress progress(JobProgress::Stop::Allowed);
//     // worker:  progress.SetMeasure(read, size); if (progress.StopRequested()) break; ... MarkEnded();
//     // dialog:  bar->SetValue(progress.NextBarPosition(bar->GetValue())); if (progress.Ended()) close;

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

class JobProgress {
public:
    enum class Stop { Allowed, NotAllowed };
    explicit JobProgress(Stop stop) : m_stoppable(stop == Stop::Allowed) {}

    // The job's side.
    void SetStatus(std::string text);
    void SetMeasure(std::uint64_t position, std::uint64_t range);
    bool StopRequested() const { return m_stop.load(); }
    void MarkEnded() { m_ended.store(true); }

    // The dialog's side. A job that cannot be stopped (a deletion, a restore half done) ignores the request:
    // false, and nothing changes.
    bool RequestStop();
    bool Stoppable() const { return m_stoppable; }
    bool Ended() const { return m_ended.load(); }
    // A status text set since the last take.
    std::optional<std::string> TakeStatus();
    // The bar's next position (0 to 100): the job's measure as a share of its range once it gave one;
    // until then the shown position stepped by one, 100 going back to 0 (a bar that cycles while the job
    // has no measure). A job that ended without a measure shows 100; one stopped half way keeps its share.
    int NextBarPosition(int shown) const;

private:
    const bool m_stoppable;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_ended{false};
    mutable std::mutex m_mutex;
    std::optional<std::string> m_status;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> m_measure;
};
