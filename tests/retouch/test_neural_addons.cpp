/*
 * Installs, removes and locates the neural add-ons with no outside network: archives are built in
 * memory and handed out by a loopback server. The fixture points the program folder and the
 * per-user root at a temporary directory, and Serve sets the address and digest that the next
 * NetDownload works with. Results are read back through NetAddOnStatus and from the files on disk.
 * The overrides and NetActiveRuns are globals shared with the code under test, so a test has to
 * set them before the call that reads them.
 */
#include <gtest/gtest.h>
#include <zip.h>

#include <QCryptographicHash>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "effectpanel/AdvancedParams.h"
#include "platform/Paths.h"
#include "retouch/NeuralAddOns.h"
#include "support/LoopbackServer.h"

namespace fs = std::filesystem;
using namespace U_EraserNet;

namespace {

using test_support::LoopbackServer;

std::string MakeZip(const std::vector<std::pair<std::string, std::string>>& members) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &err);
  // zip_open_from_source takes over one reference and zip_close drops it. The extra reference
  // taken here keeps the buffer alive, so the finished archive can be read back below;
  // zip_source_free releases it at the end.
  zip_source_keep(src);
  zip_t* z = zip_open_from_source(src, ZIP_TRUNCATE, &err);
  for (const auto& [name, data] : members) {
    // The spare byte avoids a malloc of zero bytes for an empty member. The last argument of
    // zip_source_buffer, 1, passes the copy to libzip, which frees it.
    char* copy = static_cast<char*>(malloc(data.size() + 1));
    memcpy(copy, data.data(), data.size());
    zip_source_t* s = zip_source_buffer(z, copy, data.size(), 1);
    zip_file_add(z, name.c_str(), s, ZIP_FL_ENC_UTF_8);
  }
  zip_close(z);
  zip_source_open(src);
  zip_source_seek(src, 0, SEEK_END);
  // The position at the end of the stream is the archive's size in bytes; the second seek rewinds
  // for the read.
  const zip_int64_t size = zip_source_tell(src);
  zip_source_seek(src, 0, SEEK_SET);
  std::string out(size_t(size), '\0');
  zip_source_read(src, out.data(), zip_uint64_t(size));
  zip_source_close(src);
  zip_source_free(src);
  return out;
}

std::string Sha(const std::string& s) {
  return QCryptographicHash::hash(QByteArray::fromStdString(s), QCryptographicHash::Sha256)
      .toHex()
      .toStdString();
}

std::string Upper(std::string s) {
  // toupper is undefined for negative values, which a plain char above 127 can be, hence the cast.
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

class NeuralAddOns : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep test processes running side by side out of each
    // other's folders.
    root_ = fs::temp_directory_path() /
            ("mq_addons_" + std::to_string(getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "program");
    plat::SetProgramFolderOverride((root_ / "program").string());
    SetNetAddOnRootOverride((root_ / "user").string());
  }
  void TearDown() override {
    plat::SetProgramFolderOverride("");
    SetNetAddOnRootOverride("");
    UpscalerNnUrlOverride.clear();
    fs::remove_all(root_);
  }
  fs::path User() const { return root_ / "user" / "UpscaleNN"; }
  // The digest always matches the given zip, so a test that wants a mismatch must set its own
  // digest after this call.
  void Serve(LoopbackServer& server, const std::string& zip, bool upperDigest = false) {
    UpscalerNnUrlOverride = server.Url("/nn/UpscaleNN-2.zip");
    SetNetAddOnDigest(TNetAddOn::naUpscaler, upperDigest ? Upper(Sha(zip)) : Sha(zip));
  }
  fs::path root_;
};

const std::string kModel = NetModelFileName(TNetAddOn::naUpscaler);

TEST_F(NeuralAddOns, InstallsTopLevelFilesAndRemoves) {
  const std::string zip =
      MakeZip({{kModel, "model"}, {kNetRuntimeLibrary, "runtime"}, {"sub/extra.txt", "x"}});
  LoopbackServer server(200, zip);
  // An upper-case digest must be accepted too: the comparison with the computed one ignores case.
  Serve(server, zip, /*upperDigest=*/true);
  std::vector<int64_t> seen;
  bool ok =
      NetDownload([&](int64_t got, int64_t, bool&) { seen.push_back(got); }, TNetAddOn::naUpscaler);
  ASSERT_TRUE(ok);
  EXPECT_EQ(NetAddOnStatus(TNetAddOn::naUpscaler), 2);
  EXPECT_TRUE(fs::exists(User() / kModel));
  EXPECT_TRUE(fs::exists(User() / kNetRuntimeLibrary));
  EXPECT_FALSE(fs::exists(User() / "sub"));
  // The nested member is skipped altogether, not flattened into the add-on folder.
  EXPECT_FALSE(fs::exists(User() / "extra.txt"));
  EXPECT_FALSE(fs::exists(User() / "unpack"));
  EXPECT_FALSE(fs::exists(User() / "download.tmp"));
  // Installation records the library's SHA-256 beside it; the runtime is checked against this
  // record before it is loaded.
  std::ifstream sum(User() / (std::string(kNetRuntimeLibrary) + ".sha256"));
  std::string digest;
  sum >> digest;
  EXPECT_EQ(digest, Sha("runtime"));
  EXPECT_FALSE(seen.empty());
  EXPECT_TRUE(NetRemove(TNetAddOn::naUpscaler));
  EXPECT_FALSE(fs::exists(User()));
  EXPECT_EQ(NetAddOnStatus(TNetAddOn::naUpscaler), 0);
  EXPECT_TRUE(NetRemove(TNetAddOn::naUpscaler));  // nothing left to remove
}

TEST_F(NeuralAddOns, FailuresInstallNothing) {
  const std::string good = MakeZip({{kModel, "model"}, {kNetRuntimeLibrary, "runtime"}});
  // Each row spoils one thing. The 404 row, for example, still sends a good archive with a
  // matching digest, so only the status can make it fail.
  struct Case {
    const char* name;
    int status;
    std::string body;
    bool wrongDigest;
    bool abort;
  } cases[] = {
      {"404", 404, good, false, false},
      {"digest mismatch", 200, good, true, false},
      {"aborted", 200, good, false, true},
      {"parent member", 200, MakeZip({{"../evil.txt", "x"}, {kModel, "model"}}), false, false},
      {"absolute member", 200, MakeZip({{"/tmp/evil.txt", "x"}, {kModel, "m"}}), false, false},
      {"not a zip", 200, "plain text", false, false},
  };
  for (const Case& c : cases) {
    LoopbackServer server(c.status, c.body);
    // The digest is taken from the row's own body, so the bad archives pass the digest check and
    // have to be refused while unpacking.
    Serve(server, c.body);
    // A well-formed digest of 64 hex digits that belongs to another content.
    if (c.wrongDigest) SetNetAddOnDigest(TNetAddOn::naUpscaler, std::string(64, 'a'));
    const bool ok =
        NetDownload([&](int64_t, int64_t, bool& abort) { abort = c.abort; }, TNetAddOn::naUpscaler);
    EXPECT_FALSE(ok) << c.name;
    if (!c.abort) {
      // Exactly one request: a failed download is not tried again.
      EXPECT_EQ(server.Requests(), 1) << c.name;
    }
    EXPECT_FALSE(fs::exists(User())) << c.name;  // temp file gone, empty folder removed
    // From user/UpscaleNN, the member ../evil.txt would resolve to this path.
    EXPECT_FALSE(fs::exists(root_ / "user" / "evil.txt")) << c.name;
    EXPECT_EQ(NetAddOnStatus(TNetAddOn::naUpscaler), 0) << c.name;
  }
}

TEST_F(NeuralAddOns, StatusAndFolders) {
  // A model without the runtime in the per-user folder is not ready.
  fs::create_directories(User());
  // The temporary stream closes at the end of the statement, so the file is on disk before the
  // status is read.
  std::ofstream(User() / kModel) << "m";
  EXPECT_EQ(NetAddOnStatus(TNetAddOn::naUpscaler), 0);
  std::ofstream(User() / kNetRuntimeLibrary) << "r";
  EXPECT_EQ(NetAddOnStatus(TNetAddOn::naUpscaler), 2);
  // Beside the program: status 1, no network, never removed.
  fs::create_directories(root_ / "program" / "UpscaleNN");
  std::ofstream(root_ / "program" / "UpscaleNN" / kModel) << "m";
  // The copy beside the program wins although the per-user one is complete, and it counts without
  // a runtime next to it.
  EXPECT_EQ(NetAddOnStatus(TNetAddOn::naUpscaler), 1);
  // The server could only answer 404, so success below proves that nothing was fetched.
  LoopbackServer server(404, "");
  UpscalerNnUrlOverride = server.Url("/x");
  EXPECT_TRUE(NetDownload({}, TNetAddOn::naUpscaler));
  EXPECT_EQ(server.Requests(), 0);
  EXPECT_TRUE(NetRemove(TNetAddOn::naUpscaler));
  EXPECT_EQ(NetAddOnStatus(TNetAddOn::naUpscaler), 1);
  EXPECT_EQ(NetAddOnStatus(TNetAddOn::naEraser), 0);
}

TEST_F(NeuralAddOns, WaitsForActiveRuns) {
  // Set by hand to look like a run in progress; it must be back at 0 before anything can run or be
  // removed.
  NetActiveRuns = 1;
  int ran = 0;
  EXPECT_FALSE(RunWhenNetIdle([&] { ++ran; }, 3));
  EXPECT_FALSE(RunWhenNetIdle([&] { ++ran; }, 0));
  EXPECT_FALSE(NetRemove(TNetAddOn::naUpscaler));
  NetActiveRuns = 0;
  EXPECT_TRUE(RunWhenNetIdle([&] { ++ran; }, 1));
  // One call in total: the two refused callbacks were dropped, not kept for later.
  EXPECT_EQ(ran, 1);
  EXPECT_THROW(RunWhenNetIdle([] { throw std::runtime_error("x"); }, 1), std::runtime_error);
  EXPECT_TRUE(NetLock().try_lock());  // the exception left the lock
  NetLock().unlock();
  // The expected ending has 18 characters, so only the path is compared and the host is left open.
  EXPECT_EQ(NetAddOnUrl(TNetAddOn::naEraser).substr(NetAddOnUrl(TNetAddOn::naEraser).size() - 18),
            "/nn/EraserNN-1.zip");
}

}  // namespace
