#pragma once
// Decrypted copies of attachments handed to other programs: they live only
// in a per-user folder under the runtime folder ($XDG_RUNTIME_DIR), made
// 0700, each file 0600, and are removed when the vault locks or the
// application ends.
#include <QString>

#include <filesystem>
#include <string>
#include <string_view>

#include "support/result.h"

namespace morva::app::model {

// The name a stored file is written under before another program opens it:
// "/" and ":" become "-", blanks at the ends go; an empty name, "." and ".."
// become the localised default file name.
QString openable_file_name(const QString& display_name);

class DecryptedFiles {
 public:
  // `folder` empty: "morva-open" inside the user's runtime folder.
  explicit DecryptedFiles(std::filesystem::path folder = {});
  ~DecryptedFiles();

  // Writes one decrypted file under a safe form of `name` and answers its path.
  support::Result<std::filesystem::path, std::string> write(std::string_view name, std::string_view bytes);
  // Removes every file written so far (and the folder).
  void purge();
  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
};

}  // namespace morva::app::model
