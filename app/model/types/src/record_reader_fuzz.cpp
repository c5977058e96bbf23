// The records of the structure snapshot come from peers: reading any bytes
// must end in a record or an error, and a record that reads must write and
// read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "morva/app/model/types/database_def.h"
#include "morva/app/model/types/page.h"
#include "morva/app/model/types/task.h"
#include "morva/app/model/types/vault_records.h"

using namespace morva::app::model;

template <class F>
static void round_trip(const json::Document& doc, F reader) {
  auto v = reader(doc);
  if (!v) return;
  auto text = json::encode(*v);
  if (!text) return;
  if (!json::decode(*text, reader)) std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto doc = json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!doc) return 0;
  round_trip(*doc, readPreviewPage);
  round_trip(*doc, readDatabaseDef);
  round_trip(*doc, readMorvaTask);
  round_trip(*doc, readTaskSchema);
  round_trip(*doc, readMorvaReminder);
  round_trip(*doc, readActivityRecord);
  round_trip(*doc, readNoteBlock);
  round_trip(*doc, readPropValue);
  return 0;
}
