#pragma once

// The delete button of the viewer's pages without a window: ending a process, uninstalling a program,
// removing a start-up entry, an ActiveX control or a browser plug-in, each for the selected row of the
// page's first table. It runs on a worker (an uninstaller and regsvr32 are awaited there); questions and
// notices go through the asker. The effect says what the window then does to the page.
//
//     path::Resolver resolver(QV_TRY(target::Target::open_default()));
//     RemovalEffect effect = viewer::RemoveOnPage(page, table, row, asker, resolver);   // worker
//     UI thread: delete effect.delete_rows, or fill the page again when effect.refill
//
// The registry is opened from the resolver's target at each step, so each step reads what the one before
// it (an uninstaller, regsvr32) left.

#include "viewer/asker.h"
#include "viewer/page_table.h"

#include <string>
#include <vector>

namespace qv::platform::path {
class Resolver;
}

namespace viewer {

struct RemovalEffect {
    std::vector<int> delete_rows; // rows of the page's first list that go, ascending
    bool refill = false;          // the page is filled again instead
    bool clear_modules = false;   // the process page's module list is emptied
    std::string status;           // why nothing, or not everything, went; empty otherwise
};

// True for the pages whose delete button is carried out here: processes, start-up programs, installed
// programs, ActiveX and browser plug-ins.
bool HasRemoval(int page);

// The progress dialog's text while the removal of `page` runs: the cookie and history pages name what they
// delete ("인터넷 쿠기를 삭제중입니다.\r\n잠시만 기다려 주십시요."), the others "제거중입니다. 잠시만
// 기다려 주십시요.".
std::string RemovalProgressText(int page);

// The delete command of `page` for row `row` of its first table (-1: no row selected). Blocks until the
// removal is done: a worker's job.
RemovalEffect RemoveOnPage(int page, const PageTable& table, int row, Asker& asker,
                           qv::platform::path::Resolver& resolver);

// The table left when the effect's rows are deleted from it.
PageTable WithoutRows(PageTable table, const std::vector<int>& rows);

} // namespace viewer
