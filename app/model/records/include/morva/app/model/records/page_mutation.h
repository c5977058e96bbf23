#pragma once
// The one mutation every single-field edit of an existing page runs
// through, and the page setters built on it.
//
// The mutation finds the page, lets the note-catalog and row-storage rules
// veto the edit, applies the change in place, stamps `updatedAt`, and hands
// the old and new page to the stores that follow the page list. Unlike the
// callers' old contract it says what happened, so a vetoed edit is reported
// instead of vanishing.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "morva/app/model/records/legacy_body_preview.h"
#include "morva/app/model/types/page.h"

namespace morva::app::model {

// What the page mutation needs of the app model. Every call happens on the
// GUI thread.
class PageMutationHost {
 public:
  virtual ~PageMutationHost() = default;

  // The observable page list. Between `willChangePages` and `didChangePages`
  // the mutation writes one element in place.
  virtual std::vector<PreviewPage>& pages() = 0;
  virtual void willChangePages() = 0;
  // Ends one write of the list: the host counts `pagesRevision` up,
  // schedules the structure push and notifies observers.
  virtual void didChangePages() = 0;

  virtual std::optional<std::string> firstNotebookId() const = 0;
  virtual bool needsNoteCatalogMirror(std::string_view notebookId) const = 0;
  // False for a row of a database whose rows live in native row storage.
  virtual bool isLegacyStructurePage(const PreviewPage& page) const = 0;
  virtual std::optional<std::string> bodyEditPageId() const = 0;
  virtual double nowMillis() const = 0;
  virtual std::optional<std::string> databaseName(std::string_view databaseId) const = 0;

  virtual void restartSpeculativeBodyPrefetch(std::string_view pageId) = 0;
  virtual void publishTodoMeta() = 0;
  virtual void reschedulePageReminders(const PreviewPage& before, const PreviewPage& after) = 0;
  virtual void scheduleRowDualWrite(const PreviewPage& before, const PreviewPage& after) = 0;
  virtual void bridgeLegacyPageChange(const PreviewPage& before, const PreviewPage& after) = 0;
  virtual void schedulePersonalEventKitSync() = 0;
};

enum class PageMutationOutcome {
  applied,
  notFound,
  // The note's notebook is not (or no longer) mirrored into its note
  // catalog, so the legacy page must not change.
  vetoedByNoteCatalog,
  // The page is a row of a database in native row storage.
  vetoedByRowStorage,
};

using PageChange = std::function<void(PreviewPage&)>;

// Requires: the GUI thread. The change modifies the page it is given and
// does not touch the page list.
PageMutationOutcome mutatePage(PageMutationHost& host, std::string_view id, const PageChange& change);

PageMutationOutcome setPageTitle(PageMutationHost& host, std::string_view id, std::string title);
PageMutationOutcome setPageTextValue(PageMutationHost& host, std::string_view id, std::string key, std::string text);
// An empty list removes the key: a list value is never stored empty.
PageMutationOutcome setPageListValue(PageMutationHost& host, std::string_view id, std::string key,
                                     std::vector<std::string> list);
PageMutationOutcome setPageFileRefs(PageMutationHost& host, std::string_view id, std::string key,
                                    const std::vector<FileRef>& refs);
PageMutationOutcome removePageValue(PageMutationHost& host, std::string_view id, std::string key);
PageMutationOutcome setPageBodyParagraphs(PageMutationHost& host, std::string_view id,
                                          const std::vector<std::string>& paragraphs);

}  // namespace morva::app::model
