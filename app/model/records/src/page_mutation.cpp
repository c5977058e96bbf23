#include "morva/app/model/records/page_mutation.h"

namespace morva::app::model {

PageMutationOutcome mutatePage(PageMutationHost& host, std::string_view id, const PageChange& change) {
  auto& pages = host.pages();
  size_t index = pages.size();
  for (size_t i = 0; i < pages.size(); ++i) {
    if (pages[i].id == id) {
      index = i;
      break;
    }
  }
  if (index == pages.size()) return PageMutationOutcome::notFound;

  const PreviewPage& target = pages[index];
  if (!target.databaseId) {
    std::optional<std::string> notebook = target.notebookId ? target.notebookId : host.firstNotebookId();
    if (notebook && !host.needsNoteCatalogMirror(*notebook)) return PageMutationOutcome::vetoedByNoteCatalog;
  }
  if (!host.isLegacyStructurePage(target)) return PageMutationOutcome::vetoedByRowStorage;

  host.restartSpeculativeBodyPrefetch(id);
  const PreviewPage before = pages[index];

  // Two writes of the list, as observers expect: the change, then the stamp.
  host.willChangePages();
  change(host.pages()[index]);
  host.didChangePages();
  host.willChangePages();
  host.pages()[index].updatedAt = host.nowMillis();
  host.didChangePages();

  const PreviewPage after = host.pages()[index];
  if (after.originPageId && after.originPageId == host.bodyEditPageId()) host.publishTodoMeta();
  host.reschedulePageReminders(before, after);
  host.scheduleRowDualWrite(before, after);
  host.bridgeLegacyPageChange(before, after);
  if (!before.databaseId && (before.title != after.title || before.date != after.date)) {
    host.schedulePersonalEventKitSync();
  }
  return PageMutationOutcome::applied;
}

PageMutationOutcome setPageTitle(PageMutationHost& host, std::string_view id, std::string title) {
  return mutatePage(host, id, [&](PreviewPage& p) { p.title = std::move(title); });
}

PageMutationOutcome setPageTextValue(PageMutationHost& host, std::string_view id, std::string key, std::string text) {
  return mutatePage(host, id, [&](PreviewPage& p) { p.values[key] = PropValue::string(std::move(text)); });
}

PageMutationOutcome setPageListValue(PageMutationHost& host, std::string_view id, std::string key,
                                     std::vector<std::string> list) {
  return mutatePage(host, id, [&](PreviewPage& p) {
    if (list.empty()) {
      p.values.erase(key);
    } else {
      p.values[key] = PropValue::list(std::move(list));
    }
  });
}

PageMutationOutcome setPageFileRefs(PageMutationHost& host, std::string_view id, std::string key,
                                    const std::vector<FileRef>& refs) {
  return mutatePage(host, id, [&](PreviewPage& p) {
    if (auto value = fileRefList(refs)) {
      p.values[key] = std::move(*value);
    } else {
      p.values.erase(key);
    }
  });
}

PageMutationOutcome removePageValue(PageMutationHost& host, std::string_view id, std::string key) {
  return mutatePage(host, id, [&](PreviewPage& p) { p.values.erase(key); });
}

PageMutationOutcome setPageBodyParagraphs(PageMutationHost& host, std::string_view id,
                                          const std::vector<std::string>& paragraphs) {
  return mutatePage(host, id, [&](PreviewPage& p) {
    p.blocks.clear();
    for (const auto& text : paragraphs) p.blocks.push_back(NoteBlock{NoteBlock::Paragraph{text}});
    p.bodyPreview = legacyBodyPreview(p.blocks, [&](std::string_view db) { return host.databaseName(db); });
  });
}

}  // namespace morva::app::model
