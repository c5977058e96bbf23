// The records of the structure snapshot come from peers: reading any bytes
// must end in a record or an error, and a record that reads must write and
// read back.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "morva/app/model/types/database_def.h"
#include "morva/app/model/types/page.h"
#include "morva/app/model/types/task.h"
#include "morva/app/model/types/vault_records.h"
#include "morva/app/model/types/testing/round_trip.h"

using namespace morva::app::model;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto doc = json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!doc) return 0;
  testing::requireRoundTrip(*doc, readPreviewPage);
  testing::requireRoundTrip(*doc, readPageWire);
  testing::requireRoundTrip(*doc, readDatabaseDef);
  testing::requireRoundTrip(*doc, readMorvaTask);
  testing::requireRoundTrip(*doc, readTaskSchema);
  testing::requireRoundTrip(*doc, readMorvaReminder);
  testing::requireRoundTrip(*doc, readActivityRecord);
  testing::requireRoundTrip(*doc, readNoteBlock);
  testing::requireRoundTrip(*doc, readPropValue);
  return 0;
}
