#include "morva/app/model/decrypted_files.h"

#include "morva/app/model/l10n.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QStandardPaths>
#include <QUuid>

#include <system_error>

namespace morva::app::model {

namespace fs = std::filesystem;

QString openable_file_name(const QString& display_name) {
  QString name = display_name;
  name.replace(u'/', u'-').replace(u':', u'-');
  name = name.trimmed();
  if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral("..")) {
    return tr_key(QStringLiteral("model.file.defaultName"));
  }
  return name;
}

DecryptedFiles::DecryptedFiles(fs::path folder) : folder_(std::move(folder)) {
  if (folder_.empty()) {
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    folder_ = fs::path(runtime.toStdString()) / "morva-open";
  }
}

DecryptedFiles::~DecryptedFiles() { purge(); }

support::Result<fs::path, std::string> DecryptedFiles::write(std::string_view name, std::string_view bytes) {
  std::error_code ec;
  fs::create_directories(folder_, ec);
  if (ec) return support::fail(ec.message());
  // The folder must be ours alone, also when it existed before.
  struct stat st {};
  if (::lstat(folder_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
    return support::fail(std::string("the folder for opened files is not the user's own"));
  }
  if (::chmod(folder_.c_str(), 0700) != 0) return support::fail(std::string("cannot restrict the folder"));
  // Only the last path component, without leading dots: a name from the
  // vault never steers where the file goes.
  std::string safe = fs::path(std::string(name)).filename().string();
  while (!safe.empty() && safe.front() == '.') safe.erase(safe.begin());
  if (safe.empty()) safe = "file";
  fs::path sub = folder_ / QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
  if (::mkdir(sub.c_str(), 0700) != 0) return support::fail(std::string("cannot create the file's folder"));
  fs::path target = sub / safe;
  int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return support::fail(std::string("cannot create the file"));
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      ::close(fd);
      ::unlink(target.c_str());
      return support::fail(std::string("cannot write the file"));
    }
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return target;
}

void DecryptedFiles::purge() {
  std::error_code ec;
  fs::remove_all(folder_, ec);
}

}  // namespace morva::app::model
