/*
 * Pins down the path, UUID, JSON and file functions of ProductHelper, mostly at their edges:
 * empty, malformed, oversized and interrupted input. Tests that touch the disk work under a
 * TempRoot and read results back with slurp, independently of the reader under test. The write
 * tests share one rule: a write that reports failure leaves the old file's content as it was. Log
 * records are part of the contract in several tests, so their number is compared too.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>

#include "AppTestSupport.h"
#include "app/ProductHelper.h"

using namespace apptest;

TEST(PathText, JoinsWithExactlyOneSeparator) {
  std::string p;
  // An empty path becomes "/", the root folder, so a caller has to rule out an empty path before
  // appending to it.
  ProductHelper::appendBackslashToPath(p);
  EXPECT_EQ(p, "/");
  p = "a/";
  ProductHelper::appendBackslashToPath(p);
  EXPECT_EQ(p, "a/");
  p = "a";
  ProductHelper::appendBackslashToPath(p);
  EXPECT_EQ(p, "a/");
  EXPECT_EQ(ProductHelper::pathConcatV2("a", {"b", "c"}), "a/b/c");
  EXPECT_EQ(ProductHelper::pathConcatV2("a/", {"b/", "c"}), "a/b/c");
  // Only the left side is checked for a separator: a component that starts with "/" keeps it,
  // which gives "b//c". A trailing slash on the last component is kept too.
  EXPECT_EQ(ProductHelper::pathConcatV2("a", {"b", "/c"}), "a/b//c");
  EXPECT_EQ(ProductHelper::pathConcat("a", "b/"), "a/b/");
}

TEST(PathText, SafeComponents) {
  for (const char* bad : {"", ".", "..", "a/b", "/abs"}) EXPECT_FALSE(ProductHelper::isSafePathComponent(bad)) << bad;
  // The explicit length keeps the NUL inside the string; built from the literal alone it would be
  // just "a" and pass.
  EXPECT_FALSE(ProductHelper::isSafePathComponent(std::string("a\0b", 3)));
  EXPECT_TRUE(ProductHelper::isSafePathComponent("Amp 1.json"));
  EXPECT_TRUE(ProductHelper::isSafeRelativePath("Clean/Fender"));
  // "a//b" fails because the part between the two slashes is empty, and an empty component is
  // refused above.
  for (const char* bad : {"", "/etc", "a/../b", "..", "a//b"}) EXPECT_FALSE(ProductHelper::isSafeRelativePath(bad)) << bad;
}

TEST(Uuid, UpperCaseGroupsAndUnique) {
  const std::string a = ProductHelper::getUUID(), b = ProductHelper::getUUID();
  ASSERT_EQ(a.size(), 36u);
  // The 36 characters are 32 digits and 4 dashes, in groups of 8, 4, 4, 4 and 12.
  for (size_t i : {8u, 13u, 18u, 23u}) EXPECT_EQ(a[i], '-');
  // The cast is needed because islower is undefined for negative values, which a plain char may
  // hold.
  for (char c : a) EXPECT_FALSE(std::islower(static_cast<unsigned char>(c)));
  EXPECT_NE(a, b);
}

TEST(JsonRead, CommentsRootsAndErrors) {
  MaskGuard quiet(0);
  Json::Value v;
  // The reader is lenient: comments, a bare number as root, text after the document and duplicate
  // keys all pass, and the last duplicate wins.
  EXPECT_TRUE(ProductHelper::readJsonString("// c\n{ /* b */ \"a\": 1 }", v));
  EXPECT_EQ(v["a"].asInt(), 1);
  EXPECT_TRUE(ProductHelper::readJsonString("42", v));
  EXPECT_EQ(v.asInt(), 42);
  EXPECT_TRUE(ProductHelper::readJsonString("{\"a\":1} trailing", v));
  EXPECT_TRUE(ProductHelper::readJsonString("{\"a\":1,\"a\":2}", v));
  EXPECT_EQ(v["a"].asInt(), 2);
  struct Bad { const char* name; std::string text; };
  // 1500 nested arrays exceed the JSON library's default depth limit of 1000, which it reports by
  // throwing; the helper has to turn that into a plain false.
  const Bad bad[] = {{"single quotes", "{'a': 1}"}, {"NaN", "NaN"}, {"empty", ""},
                     {"truncated", "{\"a\": [1, 2"}, {"deep", std::string(1500, '[') + std::string(1500, ']')}};
  for (const auto& b : bad) {
    // Starts as true so that the check below fails unless the call really returned false.
    bool ok = true;
    EXPECT_NO_THROW(ok = ProductHelper::readJsonString(b.text, v)) << b.name;
    EXPECT_FALSE(ok) << b.name;
  }
}

TEST(JsonRead, DeepDocumentLogsStackLimit) {
  MaskGuard errs(2);
  CaptureLogger cap;
  Json::Value v;
  // 1200 levels are past the same limit; here the point is that the failure also reaches the log
  // with its message.
  EXPECT_FALSE(ProductHelper::readJsonString(std::string(1200, '[') + std::string(1200, ']'), v));
  ASSERT_FALSE(cap.lines.empty());
  EXPECT_NE(cap.lines[0].find("read fail. error message = "), std::string::npos);
}

TEST(JsonRead, MissingAndEmptyFilesLogThreeAndTwoLines) {
  TempRoot t;
  MaskGuard errs(2);
  Json::Value v;
  {
    CaptureLogger cap;
    EXPECT_FALSE(ProductHelper::readJsonFile((t.root / "nope.json").string(), v));
    EXPECT_EQ(cap.lines.size(), 3u);
  }
  // An empty file can be opened and fails only in parsing, so it logs one record fewer than a
  // missing one.
  spit(t.root / "empty.json", "");
  {
    CaptureLogger cap;
    EXPECT_FALSE(ProductHelper::readJsonFile((t.root / "empty.json").string(), v));
    EXPECT_EQ(cap.lines.size(), 2u);
  }
}

TEST(JsonWrite, StyledCrLfIntoNewFolder) {
  TempRoot t;
  Json::Value v;
  v["a"]["b"] = 1;
  const auto path = t.root / "new" / "dir" / "x.json";
  ASSERT_TRUE(ProductHelper::writeJsonToFile(v, path.string()));
  const std::string text = slurp(path);
  // Pins the indent of three spaces and the line ends; the loop below then checks that no other
  // line feed stands without its carriage return.
  EXPECT_NE(text.find("{\r\n   \"a\" : {\r\n      \"b\" : 1\r\n"), std::string::npos) << text;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      EXPECT_EQ(text[i - 1], '\r');
    }
  }
  Json::Value back;
  ASSERT_TRUE(ProductHelper::readJsonFile(path.string(), back));
  EXPECT_EQ(back, v);
}

TEST(FileWrite, TextWithNulFailsAndKeepsOldFile) {
  // The folder "new/dir" does not exist beforehand in the JSON test above, whereas here the
  // target's folder is already present, so only the content can make the write fail.
  TempRoot t;
  MaskGuard logs(4);
  CaptureLogger cap;
  const auto path = (t.root / "f.txt").string();
  ASSERT_TRUE(ProductHelper::writeDataToFile(std::string("old"), path));
  EXPECT_FALSE(ProductHelper::writeDataToFile(std::string("ab\0cd", 5), path));
  EXPECT_EQ(slurp(path), "old");
  // Counted before the null-pointer call below. The capture also spans the successful write, so
  // one record in total means that success logs nothing at this mask.
  ASSERT_EQ(cap.lines.size(), 1u);
  EXPECT_EQ(cap.lines[0].rfind("[LOG]", 0), 0u);
  EXPECT_FALSE(ProductHelper::writeDataToFile(nullptr, 3, path));
}

TEST(FileWrite, BytesRoundTripWithNul) {
  TempRoot t;
  const auto path = (t.root / "b.bin").string();
  // The length of 7 counts both NULs. The text overload refuses such content, while this byte
  // overload must store it unchanged.
  const std::string bytes("\0\1\2\0xyz", 7);
  ASSERT_TRUE(ProductHelper::writeDataToFile(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), path));
  std::string out = "untouched";
  ASSERT_TRUE(ProductHelper::readFileAsData(path, out));
  EXPECT_EQ(out, bytes);
  out = "untouched";
  EXPECT_FALSE(ProductHelper::readFileAsData((t.root / "missing").string(), out));
  // On failure the output argument keeps its old value, so a caller must look at the result and
  // not at the string.
  EXPECT_EQ(out, "untouched");
  // A folder can exist and still not be readable as a file, so this has to return false as well.
  EXPECT_FALSE(ProductHelper::readFileAsData(t.root.string(), out));
  // no temporary siblings are left behind
  int n = 0;
  for (auto& e : fs::directory_iterator(t.root)) n += e.path().filename().string().rfind(".b.bin.tmp", 0) == 0;
  EXPECT_EQ(n, 0);
}

// A write that fails half-way (here: the file-size limit hits) leaves the old file whole.
TEST(FileWrite, InterruptedWriteLeavesOldFileWhole) {
  TempRoot t;
  const auto path = (t.root / "doc.json").string();
  Json::Value old;
  old["keep"] = "me";
  ASSERT_TRUE(ProductHelper::writeJsonToFile(old, path));
  const std::string before = slurp(path);
  // The limit is set in a child process because a lowered hard limit cannot normally be raised
  // again and would hit the tests that follow.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    gDebugOutputManager.mask = 0;
    // By default this signal would kill the child at the limit; ignored, it lets the write fail
    // with an error that the helper can report.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &lim);
    Json::Value big;
    // The values alone come to 2000 x 50 = 100000 bytes, far beyond the limit of 4096, so the
    // write breaks off after it has begun.
    for (int i = 0; i < 2000; ++i) big["k" + std::to_string(i)] = std::string(50, 'x');
    const bool ok = ProductHelper::writeJsonToFile(big, path);
    // _exit skips the destructors and exit handlers that the child copied from the test process.
    // Code 0 stands for the expected outcome, a write reported as failed.
    _exit(ok ? 1 : 0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed write must be reported";
  EXPECT_EQ(slurp(path), before);
  int n = 0;
  // Counts everything except the document, so a partial temporary file left behind would raise the
  // number above 1.
  for (auto& e : fs::directory_iterator(t.root)) n += e.path().filename().string() != "doc.json";
  EXPECT_EQ(n, 1) << "only the bundle folder besides the document";
}

TEST(FileWrite, NewFilesFollowTheUmaskAndOldFilesKeepTheirMode) {
  TempRoot t;
  // The umask belongs to the whole process. It is put back before the first ASSERT, which could
  // otherwise leave the test with the strict mask still set.
  const mode_t old = ::umask(077);
  const auto fresh = (t.root / "fresh.txt").string();
  const bool ok = ProductHelper::writeDataToFile(std::string("x"), fresh);
  ::umask(old);
  ASSERT_TRUE(ok);
  struct stat st{};
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  // A new file asks for mode 0666, and the mask 077 removes the group and other bits, leaving
  // 0600.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ::chmod(fresh.c_str(), 0640);
  ASSERT_TRUE(ProductHelper::writeDataToFile(std::string("y"), fresh));
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  // Replacing the content must carry over the mode 0640 set by hand instead of deriving a new one
  // from the umask.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(FileWrite, SymlinksLongNamesAndStaleTemporaries) {
  TempRoot t;
  // A link stays a link; the file it points to gets the new content.
  const fs::path real = t.root / "real.json", link = t.root / "link.json";
  spit(real, "old");
  // The target is relative and resolves from the link's own folder, not from the working
  // directory.
  fs::create_symlink("real.json", link);
  ASSERT_TRUE(ProductHelper::writeDataToFile(std::string("new"), link.string()));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(slurp(real), "new");
  // A 250-byte name is written (its temporary name would pass the name limit otherwise).
  const fs::path longName = t.root / (std::string(246, 'n') + ".txt");
  ASSERT_TRUE(ProductHelper::writeDataToFile(std::string("long"), longName.string()));
  EXPECT_EQ(slurp(longName), "long");
  // A temporary left by a killed write is removed by the next write beside it; a fresh one (a
  // write in progress) is left alone.
  const fs::path stale = t.root / ".doc.txt.tmp-abcdef", busy = t.root / ".doc.txt.tmp-ghijkl";
  spit(stale, "partial");
  spit(busy, "partial");
  // The two temporaries differ only in age, so the two hours are what marks the first as
  // abandoned.
  fs::last_write_time(stale, fs::file_time_type::clock::now() - std::chrono::hours(2));
  ASSERT_TRUE(ProductHelper::writeDataToFile(std::string("doc"), (t.root / "doc.txt").string()));
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(busy));
}

TEST(JsonWrite, KeyWithNulOrNotUtf8IsRefusedAndOldFileKept) {
  TempRoot t;
  const auto path = (t.root / "doc.json").string();
  Json::Value v;
  v["keep"] = 1;
  ASSERT_TRUE(ProductHelper::writeJsonToFile(v, path));
  const std::string before = slurp(path);
  Json::Value bad;
  // The two keys differ only after the NUL; cut off there, both would become "a" and one value
  // would be lost.
  bad["inner"][std::string("a\0b", 3)] = 1;
  bad["inner"][std::string("a\0c", 3)] = 2;
  MaskGuard quiet(0);
  EXPECT_FALSE(ProductHelper::writeJsonToFile(bad, path));
  EXPECT_EQ(slurp(path), before);
  // Bytes that are not UTF-8 would be written as the same replacement character.
  Json::Value latin;
  latin["x"]["\xf0"] = 1;
  latin["x"]["\xc0"] = 2;
  EXPECT_FALSE(ProductHelper::writeJsonToFile(latin, path));
  EXPECT_EQ(slurp(path), before);
  // A key outside ASCII is accepted as long as it is valid UTF-8.
  Json::Value fine;
  fine["caf\xc3\xa9"] = "\xff"; // a value that is not UTF-8 is written, as a replacement character
  EXPECT_TRUE(ProductHelper::writeJsonToFile(fine, path));
}

TEST(Folders, CopyFolderNeverMergesAndReplaceRecopies) {
  TempRoot t;
  spit(t.root / "src" / "A" / "new.txt", "factory");
  spit(t.root / "src" / "top.txt", "top");
  spit(t.root / "dst" / "A" / "mine.txt", "user");
  // Without replace, an existing top-level entry is skipped whole: A keeps the user's file and
  // does not gain new.txt, while the missing top.txt is copied.
  ProductHelper::copyFolder((t.root / "src").string(), (t.root / "dst").string(), false);
  EXPECT_TRUE(fs::exists(t.root / "dst" / "A" / "mine.txt"));
  EXPECT_FALSE(fs::exists(t.root / "dst" / "A" / "new.txt"));
  EXPECT_EQ(slurp(t.root / "dst" / "top.txt"), "top");
  // With replace, A is removed and copied afresh, so the user's own file in it is lost.
  ProductHelper::copyFolder((t.root / "src").string(), (t.root / "dst").string(), true);
  EXPECT_FALSE(fs::exists(t.root / "dst" / "A" / "mine.txt"));
  EXPECT_EQ(slurp(t.root / "dst" / "A" / "new.txt"), "factory");
}

TEST(Folders, CopySubfoldersSkipsFilesAndMissingSourceMakesEmptyTarget) {
  TempRoot t;
  MaskGuard errs(2);
  spit(t.root / "src" / "A" / "x.txt", "x");
  spit(t.root / "src" / "file.txt", "f");
  ProductHelper::copySubfolders((t.root / "src").string(), (t.root / "dst").string(), false);
  EXPECT_TRUE(fs::exists(t.root / "dst" / "A" / "x.txt"));
  EXPECT_FALSE(fs::exists(t.root / "dst" / "file.txt"));
  CaptureLogger cap;
  // A missing source is not an error here: the target is created empty and nothing is logged. This
  // is checked before the next call adds its record.
  ProductHelper::copyFolder((t.root / "nothing").string(), (t.root / "empty").string(), false);
  EXPECT_TRUE(fs::is_directory(t.root / "empty"));
  EXPECT_TRUE(fs::is_empty(t.root / "empty"));
  EXPECT_TRUE(cap.lines.empty());
  // The source is an existing folder, yet the copy is refused and logged as "not exist"; folders
  // go through copyFolder instead.
  EXPECT_FALSE(ProductHelper::copyItemAtPath((t.root / "src").string(), (t.root / "c").string()));
  ASSERT_EQ(cap.lines.size(), 1u);
  EXPECT_NE(cap.lines[0].find("not exist"), std::string::npos);
}
