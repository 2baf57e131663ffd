/*
 * Takes registry-change notices through a row of filters into a queue and shows the current one. A
 * notice must have the right size, parse, belong to a category switched on and name a place not
 * silenced before it is queued. The buttons act on the queue's current notice and then move on,
 * which fills the window again or hides it.
 */
#include "watch_dialog.h"

#include "platform/text.h"
#include "qvmonctrl/notice.h"

#include <utility>

namespace qvmon {

void CWatchDialog::OnNotice(std::string_view record) {
    if (record.size() != sizeof(RegistryChangeNotice)) {
        m_context.Log("a registry notice of " + std::to_string(record.size()) + " bytes, not 868: ignored");
        return;
    }
    auto parsed = CWatchQueue::Parse(record);
    if (!parsed)
        return;
    const std::uint32_t switches[4] = {m_switches[0], m_switches[1], m_switches[2], m_switches[3]};
    if (!WatchCategoryShown(parsed->category, switches))
        return;
    // The set holds folded text, so a place silenced in one letter case also matches in another;
    // OnNext folds the same way.
    if (m_silenced.contains(qv::platform::text::fold_case_cp949(parsed->data))) {
        m_context.Log("a registry change the user silenced: " + parsed->data);
        return;
    }
    if (m_watch.Add(std::move(*parsed)) == CWatchQueue::Added::Dropped) {
        m_context.Log("a registry notice beyond the 15 waiting is dropped (" +
                      std::to_string(m_watch.Dropped()) + " so far)");
        return;
    }
    ShowCurrent();
}

void CWatchDialog::ShowCurrent() {
    const CWatchQueue::Notice* notice = m_watch.Current();
    if (!notice)
        return;
    // A category without texts of its own leaves the title and labels of the notice shown before.
    if (auto keys = WatchTexts(notice->category)) {
        m_view.title = m_context.Lang(keys->title);
        m_view.host = m_context.Lang(keys->host);
        m_view.comments = m_context.Lang(keys->comments);
        m_view.dataLabel = m_context.Lang(keys->data);
    }
    const std::string none = m_context.Lang("ID_QVMON_WATCH_NO_INFO");
    m_view.company = notice->company.empty() ? none : notice->company;
    m_view.description = notice->description.empty() ? none : notice->description;
    m_view.path = notice->programPath;
    m_view.data = notice->data;
    // A writer without an icon leaves the last one shown.
    if (auto icon = m_context.Ports().host->ProgramIcon(notice->programPath); !icon.empty())
        m_view.icon = std::move(icon);
    m_context.Ports().popups->ShowWatch(m_view);
}

void CWatchDialog::OnNext(bool silenceShown) {
    // The place is noted before Next is called, because Next moves on from the notice it is read
    // from.
    if (const CWatchQueue::Notice* notice = m_watch.Current(); notice && silenceShown)
        m_silenced.insert(qv::platform::text::fold_case_cp949(notice->data));
    if (m_watch.Next())
        ShowCurrent();
    else
        m_context.Ports().popups->HideWatch();
}

// The writer is ended first, while its notice is still the current one. Whether that worked or
// not, the dialog goes on to the next notice. A process id of 0 names no process, so nothing is
// ended or logged for it.
void CWatchDialog::OnTerminate(bool silenceShown) {
    if (const CWatchQueue::Notice* notice = m_watch.Current())
        // Only while that id still runs the program the notice names, from the target.
        if (notice->processId != 0 &&
            !m_context.Ports().host->EndProcess(notice->programPath, notice->processId))
            m_context.Log("the writer " + std::to_string(notice->processId) + " was not ended");
    OnNext(silenceShown);
}

} // namespace qvmon
