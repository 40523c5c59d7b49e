/*
 * Turns a work item into its page in two stages: the earlier log is asked first, and only where
 * keepPage refuses is the page filled. Filling works in the memo of its thread, so a thread must
 * finish one page before it starts another. What the filling read and where its links lie then
 * goes to the link book and to the next log.
 */
#include "buildSession.h"

#include <memory>

namespace pavimero {

Error configError(const BuildSession& session, std::size_t at, std::string_view what) {
  return errorAt(Kind::other, session.configPath, session.configText, at, what);
}

Error makePage(const BuildSession& session, WorkItem& item, std::size_t thread, PageWay way,
               const PageFill& fill) {
  LinkBook* book =
      session.links != nullptr && !item.superseded ? &(*session.links)[thread] : nullptr;
  PageTrust* trust = way.key != 0 ? session.trust : nullptr;
  if (trust != nullptr &&
      keepPage(*trust, item, thread, way.key, session.output, book, session.linkRecords)) {
    return {};
  }
  PageMemo& memo = session.memos[thread];
  memo.dataFiles.threads = item.threads;
  TemplatingContext context{.inputFolder = session.input,
                            .edition = session.edition,
                            .templates = session.templates,
                            .markdownLists = session.markdownLists,
                            .memo = memo,
                            .diagnostics = item.report,
                            .site = session.siteValues,
                            .drafts = session.drafts};
  TextOut out;
  // The file is opened at the first piece drained, so item.file stays null for a page that drained
  // nothing, and such a page can still be logged.
  if (way.streamed) {
    out.drain = [&item](std::string_view piece) {
      if (!item.file) item.file = std::make_unique<OutputFile>(item.target, *item.how, item.record);
      return item.file->write(piece);
    };
  }
  // The memo outlives the page, so what the thread's previous page left is dropped first.
  if (book != nullptr) {
    memo.origins.clear();
    memo.data.clear();
    context.origins = &memo.origins;
  }
  bool logged = trust != nullptr && trust->logging;
  PageReads reads{.files = std::move(way.reads)};
  if (logged) context.reads = &reads;
  std::size_t given = item.report.keptPieces();
  Error e = fill(context, out);
  item.bytes = std::move(out.text);
  // A page that gave anything is made again each time, to give it again.
  logged = logged && e.empty() && item.report.keptPieces() == given;
  std::vector<LinkPlace> places;
  if (e.empty() && book != nullptr) {
    // Goes before logPageMade, which encodes the places gathered here.
    notePageMade(*book, session.output, item.target, item.bytes, item.file != nullptr, memo.origins,
                 *session.linkRecords, logged ? &places : nullptr);
  }
  if (logged) {
    logPageMade(*trust, item, thread, way.key, reads, item.bytes,
                book != nullptr ? &places : nullptr);
  }
  return e;
}

}  // namespace pavimero
