// The frame's delete button: the page's removal (viewer/page_removal.h) on the worker behind the progress
// dialog, its questions through the asker, and the effect shown on the page afterwards.
#include "platform/path.h"
#include "platform/target.h"
#include "ui_asker.h"
#include "viewer_frame.h"
#include "viewer_list.h"

void CViewerFrame::StartRemoval(int page) {
    if (m_shut_down)
        return;
    if (m_worker.Busy()) {
        ShowStatus(viewer::cp949("앞서 시작한 작업이 아직 끝나지 않았습니다. 잠시 후 다시 해 주십시오."));
        return;
    }
    JoinWorker();
    CViewerListCtrl* list = List(page, 0);
    const int row = static_cast<int>(list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED));
    const int fills = m_pages[static_cast<size_t>(page)].fills;
    std::shared_ptr<viewer::Asker> asker = m_options.asker;
    if (!asker)
        asker = m_ui_asker;
    m_worker.Start([this, page, row, fills, asker, table = list->Table()] {
        viewer::RemovalEffect effect;
        try {
            auto target = qv::platform::target::Target::open_default();
            if (!target) {
                effect.status =
                    viewer::cp949("대상 시스템을 열지 못했습니다.") + " (" + target.error().message() + ")";
            } else {
                qv::platform::path::Resolver resolver(std::move(*target));
                effect = viewer::RemoveOnPage(page, table, row, *asker, resolver);
            }
        } catch (...) {
            effect = {};
            effect.refill = true;
            effect.status = viewer::cp949("제거하는 중에 오류가 났습니다.");
        }
        CallAfter([this, page, fills, effect = std::move(effect)]() mutable {
            OnRemoved(page, fills, std::move(effect));
        });
        return 0;
    });
    ShowProgress(viewer::RemovalProgressText(page));
}

void CViewerFrame::OnRemoved(int page, int fills, viewer::RemovalEffect effect) {
    if (m_shut_down)
        return;
    JoinWorker(); // it ended with this call; a refill below starts the next worker
    ++m_removals;
    Page& shown = m_pages[static_cast<size_t>(page)];
    // Rows are deleted by index only from the table the removal was asked on; a page filled meanwhile is
    // read again.
    const bool refill = effect.refill || shown.fills != fills;
    if (!refill && !effect.delete_rows.empty())
        shown.lists[0]->SetTable(viewer::WithoutRows(shown.lists[0]->Table(), effect.delete_rows));
    if (effect.clear_modules && shown.lists.size() > 1) {
        viewer::PageTable modules = shown.lists[1]->Table();
        modules.rows.clear();
        shown.lists[1]->SetTable(std::move(modules));
    }
    if (refill)
        shown.removal_status = effect.status;
    else if (!effect.status.empty())
        shown.status = effect.status;
    if (refill && m_nav.Current() == page)
        Apply(m_nav.Refresh());
    else if (refill)
        m_nav.Filled(page, false);
    if (m_shown == page)
        ShowStatus(shown.status);
}
