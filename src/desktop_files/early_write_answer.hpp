#pragma once
// The answer of a download's write given as the write joins its download's
// queue on the file pool, rather than once the file pool has written it.
#include "desktop_files/stores.hpp"
#include "shell/shell.hpp"

namespace mv::desktop_files {

// Answers call (a desktop_download_write whose arguments are read) at once,
// when the store lets it (see DesktopDownloadStore::answer_early): its bytes
// are copied first, as the memory the page lent them in is the page's again
// once it has the answer; the call's own answer, when its run gives it,
// then settles the write with the store. A call that may not be answered
// so is left as it is.
void answer_write_when_queued(DesktopDownloadStore& store, shell::CommandCall& call);

}  // namespace mv::desktop_files
