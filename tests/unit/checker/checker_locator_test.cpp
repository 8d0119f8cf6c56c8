/*
 * These tests pin down where the checker is looked for, in which order, and how each property
 * value becomes a path to test. A test fills the fake world with properties and files, calls the
 * locator, and compares the returned path with the recorded property reads and file tests, so a
 * needless read or test fails as surely as a wrong path. One table walks the order of the six
 * places; the others take the rules of single places: splitting, trimming, cutting and length
 * limits. A successful search leaves something held, which has to be released before the next
 * search and before the base teardown.
 */
#include "checker/checker_locator.h"

#include <string>
#include <tuple>
#include <vector>

#include "fake_windows/fake_windows_test.h"

namespace {

using Strings = std::vector<std::wstring>;

// The trailing backslash is how GetTempPathW answers, so the product code is appended directly.
// Tests that leave tempPath alone expect the fake to answer this very folder.
const std::wstring kTemp = L"C:\\Users\\tester\\AppData\\Local\\Temp\\";
const std::wstring kProductCode = L"{6A0C2B1E-93D4-4F57-8E21-0B7C5D9A3F10}";

// The six places in their order: the property each reads, its value, and the candidate it tries.
struct Place {
  // The candidate is the exact text expected at the file test, not merely another spelling of the
  // same file.
  const wchar_t* property;
  std::wstring value;
  std::wstring candidate;
};

// The index in this list is the winner number of SixPlaces, which counts on six entries and on
// ProductCode standing at index 3. Each value leads to exactly one file test: the first token of
// AI_PREREQFILES lacks the checker's name and is never tested.
const std::vector<Place>& Places() {
  static const std::vector<Place> places = {
      // Any existing file is taken here, whatever its name.
      {L"AI_DBVETTER.EXE", L"C:\\Checker Kit\\vetter-2.bin", L"C:\\Checker Kit\\vetter-2.bin"},
      {L"AI_PREREQFILES", L"C:\\kit\\readme.txt|G:\\kit\\Dbvetter.exe", L"G:\\kit\\Dbvetter.exe"},
      {L"AI_PREREQDIRS", L"D:\\prereq", L"D:\\prereq\\Dbvetter.exe"},
      {L"ProductCode", kProductCode, kTemp + kProductCode + L"\\Dbvetter.exe"},
      {L"SOURCEDIR", L"E:\\media\\", L"E:\\media\\Dbvetter.exe"},
      {L"OriginalDatabase", L"F:\\pkg\\Corvane.msi", L"F:\\pkg\\Dbvetter.exe"},
  };
  return places;
}

std::wstring Text(const WCHAR* buffer) {
  return std::wstring(buffer);
}

class Locator : public FakeWindowsTest {
 protected:
  // The paths handed to the file test, in order.
  Strings FileTests() const {
    Strings paths;
    // The prefix is cut off, so what remains is the path exactly as the locator passed it, with
    // doubled backslashes or blanks intact.
    for (const std::wstring& entry : world->JournalOf(L"GetFileAttributesW ")) {
      paths.push_back(entry.substr(std::wstring(L"GetFileAttributesW ").size()));
    }
    return paths;
  }

  bool Locate() { return LocateChecker(fake::kSession, checkerPath, &held); }
  // This enters the search at the two prerequisite properties alone, so the reads and tests of the
  // other four places do not appear in the records.
  bool SearchLists() { return SearchPrereqLists(fake::kSession, checkerPath, &held); }

  // What the locator left held is the launcher's to release.
  void TearDown() override {
    // The release comes before the base teardown, which fails on handles still open. It also runs
    // after searches that found nothing and after tests that released already, so it has to cope
    // with nothing being held.
    ReleaseChecker(&held);
    FakeWindowsTest::TearDown();
  }

  WCHAR checkerPath[kCheckerPathCapacity] = {};
  HeldChecker held = kNothingHeld;
};

// What stands at the places before the one that accepts.
enum class Earlier { Unset, Nothing, Folder };

// The parameters are the winning place, the state of the places before it, and whether the later
// ones hold a file too: 6 x 3 x 2 = 36 cases. Unset leaves the earlier properties out, Nothing
// sets them without a file behind them, and Folder puts a directory where the file should be.
class SixPlaces : public Locator,
                  public ::testing::WithParamInterface<std::tuple<int, Earlier, bool>> {};

TEST_P(SixPlaces, TheFirstAcceptingPlaceWinsAndLaterOnesAreNotRead) {
  const int winner = std::get<0>(GetParam());
  const Earlier earlier = std::get<1>(GetParam());
  const bool laterHoldTheChecker = std::get<2>(GetParam());
  const std::vector<Place>& places = Places();
  for (int index = 0; index < static_cast<int>(places.size()); ++index) {
    const Place& place = places[index];
    // The winner and all later places have their property set in each case, so a search that ran
    // on past the winner would show up in the reads.
    if (index >= winner || earlier != Earlier::Unset) {
      world->properties[place.property] = place.value;
    }
    // A directory has the right name and exists, so only a look at its attributes can reject it.
    if (index < winner && earlier == Earlier::Folder) {
      world->AddFolder(place.candidate);
    }
    // With files at the later places a wrong order would yield another path; without them the
    // winner is the only file there is.
    if (index > winner && laterHoldTheChecker) {
      world->AddFile(place.candidate);
    }
  }
  // Only the directory bit counts.
  world->AddFile(places[winner].candidate, "",
                 FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);

  ASSERT_TRUE(Locate());
  EXPECT_EQ(Text(checkerPath), places[winner].candidate);

  Strings reads;
  Strings fileTests;
  // Properties are read up to and including the winner, but an unset one leads to no file test.
  // With winner 2 and Unset there are three reads and one test; with Nothing or Folder there are
  // three of each.
  for (int index = 0; index <= winner; ++index) {
    reads.push_back(places[index].property);
    if (index < winner && earlier == Earlier::Unset) {
      continue;
    }
    fileTests.push_back(places[index].candidate);
  }
  EXPECT_EQ(world->propertyReads, reads);
  EXPECT_EQ(FileTests(), fileTests);
  // The temporary folder is asked for only with a product code.
  const bool productCodeRead = winner == 3 || (winner > 3 && earlier != Earlier::Unset);
  // Winner 5 gives one call if the earlier properties are set and none if they are not. Winners 0
  // to 2 end the search before the product code is reached.
  EXPECT_EQ(world->JournalOf(L"GetTempPathW").size(), productCodeRead ? 1u : 0u);
  EXPECT_TRUE(world->JournalOf(L"HeapAlloc").empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, SixPlaces,
                         ::testing::Combine(::testing::Range(0, 6),
                                            ::testing::Values(Earlier::Unset, Earlier::Nothing,
                                                              Earlier::Folder),
                                            ::testing::Bool()));

// Each property has a usable value but no file exists, so the search must go through all six
// places, test one candidate at each, and then fail.
TEST_F(Locator, NoPlaceYieldsAFile) {
  for (const Place& place : Places()) {
    world->properties[place.property] = place.value;
  }
  EXPECT_FALSE(Locate());
  Strings reads;
  Strings fileTests;
  for (const Place& place : Places()) {
    reads.push_back(place.property);
    fileTests.push_back(place.candidate);
  }
  EXPECT_EQ(world->propertyReads, reads);
  EXPECT_EQ(FileTests(), fileTests);
}

// An unset property is passed over without building a candidate from the rest of the path, so not
// even the temporary folder is asked for.
TEST_F(Locator, NothingSetReadsEveryPlaceAndTestsNoFile) {
  EXPECT_FALSE(Locate());
  EXPECT_EQ(world->propertyReads, (Strings{L"AI_DBVETTER.EXE", L"AI_PREREQFILES", L"AI_PREREQDIRS",
                                           L"ProductCode", L"SOURCEDIR", L"OriginalDatabase"}));
  EXPECT_TRUE(FileTests().empty());
  EXPECT_TRUE(world->JournalOf(L"GetTempPathW").empty());
}

// A path of 260 characters or more is read by the file test only in the \\?\ form (see the
// platform contracts): the capacity of 519 shows there, and a plain long path is not found.
TEST_F(Locator, DirectPathMustFitItsCapacity) {
  // The prefix with the drive has 7 characters, so the lengths are 7+512=519 and 7+513=520; the
  // plain path has 3+257=260.
  const std::wstring fits = L"\\\\?\\C:\\" + std::wstring(512, L'k');
  const std::wstring tooLong = L"\\\\?\\C:\\" + std::wstring(513, L'k');
  const std::wstring plain = L"C:\\" + std::wstring(257, L'k');
  for (const std::wstring& path : {fits, tooLong}) world->AddFile(path);
  world->AddFile(plain);
  world->properties[L"AI_DBVETTER.EXE"] = fits;
  ASSERT_TRUE(Locate());
  EXPECT_EQ(Text(checkerPath), fits);
  // What the first search held is given back here, so the next one starts with nothing held.
  ReleaseChecker(&held);

  // The records pile up over calls, so they are cleared to let the counts below speak of the next
  // search alone.
  world->journal.clear();
  world->propertyReads.clear();
  world->properties[L"AI_DBVETTER.EXE"] = tooLong;
  EXPECT_FALSE(Locate());
  // A value of 520 characters counts as no value, although its file exists: the search goes on
  // through all six properties and tests nothing.
  EXPECT_EQ(world->propertyReads.size(), 6u);
  EXPECT_TRUE(FileTests().empty());

  world->journal.clear();
  world->propertyReads.clear();
  world->properties[L"AI_DBVETTER.EXE"] = plain;
  EXPECT_FALSE(Locate());
  EXPECT_EQ(world->propertyReads.size(), 6u);
  // The plain path fits the buffer and does reach the file test, which refuses it; that is the
  // difference from the case before.
  EXPECT_EQ(FileTests(), Strings{plain});
}

// The files to create carry their attributes, so a row can also put a folder at a path. The
// expected file tests include the rejected tokens, in order.
struct PrereqCase {
  const char* name;
  std::wstring files;
  std::vector<std::pair<std::wstring, DWORD>> existing;
  bool found;
  std::wstring path;
  Strings fileTests;
};

void PrintTo(const PrereqCase& c, std::ostream* out) { *out << c.name; }

class PrereqFiles : public Locator, public ::testing::WithParamInterface<PrereqCase> {};

TEST_P(PrereqFiles, TokensAreTriedInOrder) {
  const PrereqCase& c = GetParam();
  world->properties[L"AI_PREREQFILES"] = c.files;
  for (const auto& file : c.existing) {
    world->AddFile(file.first, "", file.second);
  }
  EXPECT_EQ(SearchLists(), c.found);
  if (c.found) {
    EXPECT_EQ(Text(checkerPath), c.path);
    // A hit in the file list must end the search before AI_PREREQDIRS is read; a miss leads on to
    // it.
    EXPECT_EQ(world->propertyReads, Strings{L"AI_PREREQFILES"});
  } else {
    EXPECT_EQ(world->propertyReads, (Strings{L"AI_PREREQFILES", L"AI_PREREQDIRS"}));
  }
  EXPECT_EQ(FileTests(), c.fileTests);
}

// Folders whose candidate has 519 and 520 characters, in the \\?\ form, the only one in which the
// file test reads so long a name; and a plain one whose candidate has 260.
const std::wstring kFolder506 = L"\\\\?\\G:\\" + std::wstring(499, L'l');
// The added backslash and file name take 13 characters: 506+13=519 is the longest path that fits,
// 507+13=520 is one too many, and 247+13=260 is the first plain length the file test refuses.
const std::wstring kFolder507 = L"\\\\?\\G:\\" + std::wstring(500, L'l');
const std::wstring kFolder247 = L"G:\\" + std::wstring(244, L'l');

std::vector<PrereqCase> PrereqCases() {
  const DWORD file = FILE_ATTRIBUTE_NORMAL;
  // A value of 4095 characters whose last token is the checker, and one of 4096.
  const std::wstring filler = L"C:\\" + std::wstring(4095 - 3 - 1 - 15, L'f');
  // The filler has 4079 characters, and with the bar and the 15 of the last token the value comes
  // to 4095. The filler lacks the checker's name, so it is not tested. One more bar makes 4096,
  // and the whole value then counts as absent rather than being cut short.
  const std::wstring fits = filler + L"|G:\\Dbvetter.exe";
  // In the first row the bars leave two tokens that are not empty; the first has no file, so both
  // are tested and the second wins. A token must contain the name in its exact case, but may have
  // more text after it. The row of 520 characters shows that a token reaches the file test before
  // its length rules it out: its file exists, it is tested, and the next token is still taken.
  return {
      {"empty tokens are never tried", L"||G:\\a\\Dbvetter.exe||H:\\b\\Dbvetter.exe|",
       {{L"H:\\b\\Dbvetter.exe", file}}, true, L"H:\\b\\Dbvetter.exe",
       {L"G:\\a\\Dbvetter.exe", L"H:\\b\\Dbvetter.exe"}},
      {"the first existing of two wins", L"G:\\a\\Dbvetter.exe|H:\\b\\Dbvetter.exe",
       {{L"G:\\a\\Dbvetter.exe", file}, {L"H:\\b\\Dbvetter.exe", file}}, true,
       L"G:\\a\\Dbvetter.exe", {L"G:\\a\\Dbvetter.exe"}},
      {"tokens without the name are not tested", L"C:\\x\\setup.exe|C:\\x\\Dbvetter.exe",
       {{L"C:\\x\\setup.exe", file}, {L"C:\\x\\Dbvetter.exe", file}}, true,
       L"C:\\x\\Dbvetter.exe", {L"C:\\x\\Dbvetter.exe"}},
      {"the name is matched with case", L"G:\\a\\dbvetter.exe|G:\\a\\DBVETTER.EXE",
       {{L"G:\\a\\dbvetter.exe", file}}, false, L"", {}},
      {"the name as part of a longer file name", L"G:\\a\\Dbvetter.exe.bak",
       {{L"G:\\a\\Dbvetter.exe.bak", file}}, true, L"G:\\a\\Dbvetter.exe.bak",
       {L"G:\\a\\Dbvetter.exe.bak"}},
      {"a folder is passed over", L"G:\\a\\Dbvetter.exe|H:\\Dbvetter.exe",
       {{L"G:\\a\\Dbvetter.exe", FILE_ATTRIBUTE_DIRECTORY}, {L"H:\\Dbvetter.exe", file}}, true,
       L"H:\\Dbvetter.exe", {L"G:\\a\\Dbvetter.exe", L"H:\\Dbvetter.exe"}},
      // The file test reads past a trailing blank but not past a leading one, and the path is
      // kept as the token gave it.
      {"blanks around a token belong to its path", L" G:\\a\\Dbvetter.exe |G:\\a\\Dbvetter.exe ",
       {{L"G:\\a\\Dbvetter.exe", file}}, true, L"G:\\a\\Dbvetter.exe ",
       {L" G:\\a\\Dbvetter.exe ", L"G:\\a\\Dbvetter.exe "}},
      // Only "|" splits: were ";" a separator too, "G:\kit" and "v2\Dbvetter.exe" would be tried.
      {"a semicolon stays inside its token", L"G:\\kit;v2\\Dbvetter.exe",
       {{L"G:\\kit;v2\\Dbvetter.exe", file}, {L"G:\\kit", FILE_ATTRIBUTE_DIRECTORY}}, true,
       L"G:\\kit;v2\\Dbvetter.exe", {L"G:\\kit;v2\\Dbvetter.exe"}},
      {"a token of 520 characters is passed over",
       kFolder507 + L"\\Dbvetter.exe|H:\\Dbvetter.exe",
       {{kFolder507 + L"\\Dbvetter.exe", file}, {L"H:\\Dbvetter.exe", file}}, true,
       L"H:\\Dbvetter.exe", {kFolder507 + L"\\Dbvetter.exe", L"H:\\Dbvetter.exe"}},
      {"a token of 519 characters fits", kFolder506 + L"\\Dbvetter.exe",
       {{kFolder506 + L"\\Dbvetter.exe", file}}, true,
       kFolder506 + L"\\Dbvetter.exe", {kFolder506 + L"\\Dbvetter.exe"}},
      {"a token of 260 characters is refused for its length",
       kFolder247 + L"\\Dbvetter.exe|H:\\Dbvetter.exe",
       {{kFolder247 + L"\\Dbvetter.exe", file}, {L"H:\\Dbvetter.exe", file}}, true,
       L"H:\\Dbvetter.exe", {kFolder247 + L"\\Dbvetter.exe", L"H:\\Dbvetter.exe"}},
      {"a value of 4095 characters is split", fits, {{L"G:\\Dbvetter.exe", file}}, true,
       L"G:\\Dbvetter.exe", {L"G:\\Dbvetter.exe"}},
      {"a value of 4096 characters is absent", fits + L"|", {{L"G:\\Dbvetter.exe", file}}, false,
       L"", {}},
  };
}

INSTANTIATE_TEST_SUITE_P(Cases, PrereqFiles, ::testing::ValuesIn(PrereqCases()),
                         [](const ::testing::TestParamInfo<PrereqCase>& info) {
                           // GoogleTest allows only letters, digits and underscores in a case
                           // name, so all else becomes an underscore. The names in the table must
                           // still differ from each other after that.
                           std::string name;
                           for (const char* c = info.param.name; *c != '\0'; ++c) {
                             name += (*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9') ? *c : '_';
                           }
                           return name;
                         });

TEST_F(Locator, PrereqFilesValueStaysAsRead) {
  // The split works on a copy: the same value splits the same way at the next call.
  world->properties[L"AI_PREREQFILES"] = L"G:\\a\\Dbvetter.exe|H:\\b\\Dbvetter.exe";
  // Only the second token has a file, so each search has to split the value and test both tokens;
  // that gives the four file tests below.
  world->AddFile(L"H:\\b\\Dbvetter.exe");
  ASSERT_TRUE(SearchLists());
  // The second search needs the first one's hold released, just as a real caller would do between
  // two searches.
  ReleaseChecker(&held);
  ASSERT_TRUE(SearchLists());
  EXPECT_EQ(FileTests(), (Strings{L"G:\\a\\Dbvetter.exe", L"H:\\b\\Dbvetter.exe",
                                  L"G:\\a\\Dbvetter.exe", L"H:\\b\\Dbvetter.exe"}));
}

// The file created and the path tested are separate fields, because the fake may find a file under
// another spelling than the one it was created with.
struct DirsCase {
  const char* name;
  std::wstring dirs;
  std::wstring existing;
  bool found;
  Strings fileTests;
};

void PrintTo(const DirsCase& c, std::ostream* out) { *out << c.name; }

class PrereqDirs : public Locator, public ::testing::WithParamInterface<DirsCase> {};

// Unlike AI_PREREQFILES the value is not split, and unlike SOURCEDIR its trailing backslash is not
// trimmed.
TEST_P(PrereqDirs, TheValueIsOneFolderUsedAsItStands) {
  const DirsCase& c = GetParam();
  world->properties[L"AI_PREREQDIRS"] = c.dirs;
  world->AddFile(c.existing);
  EXPECT_EQ(SearchLists(), c.found);
  if (c.found) {
    // The located path is the candidate as built, which the file test may have read otherwise.
    ASSERT_FALSE(c.fileTests.empty());
    // The last path tested is the one that was accepted, so it must be the one returned, doubled
    // backslash included.
    EXPECT_EQ(Text(checkerPath), c.fileTests.back());
  }
  EXPECT_EQ(FileTests(), c.fileTests);
}

// A bar is just a character of the folder name here, so the file in D:\b is not found. A candidate
// of 520 characters is dropped before the file test, while one of 260 in plain form is tested and
// refused there.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrereqDirs,
    ::testing::Values(
        DirsCase{"plain", L"D:\\kit", L"D:\\kit\\Dbvetter.exe", true, {L"D:\\kit\\Dbvetter.exe"}},
        // The doubled backslash goes to the file test unchanged, which reads it as one.
        DirsCase{"trailing backslash", L"D:\\kit\\", L"D:\\kit\\Dbvetter.exe", true,
                 {L"D:\\kit\\\\Dbvetter.exe"}},
        DirsCase{"not split", L"D:\\a|D:\\b", L"D:\\b\\Dbvetter.exe", false,
                 {L"D:\\a|D:\\b\\Dbvetter.exe"}},
        DirsCase{"candidate of 519", kFolder506, kFolder506 + L"\\Dbvetter.exe",
                 true, {kFolder506 + L"\\Dbvetter.exe"}},
        DirsCase{"candidate of 520", kFolder507, kFolder507 + L"\\Dbvetter.exe", false, {}},
        DirsCase{"plain candidate of 260", kFolder247, kFolder247 + L"\\Dbvetter.exe", false,
                 {kFolder247 + L"\\Dbvetter.exe"}}));

// The file behind the overlong folder does exist, so only the length can make the search pass it
// over. The one file test recorded belongs to the next place, which shows that a candidate that
// does not fit is no reason to give up.
TEST_F(Locator, PrereqDirsTooLongLeadsOnToTheProductCodeFolder) {
  world->properties[L"AI_PREREQDIRS"] = kFolder507;
  world->AddFile(kFolder507 + L"\\Dbvetter.exe");
  world->properties[L"ProductCode"] = kProductCode;
  world->AddFile(kTemp + kProductCode + L"\\Dbvetter.exe");
  ASSERT_TRUE(Locate());
  EXPECT_EQ(Text(checkerPath), kTemp + kProductCode + L"\\Dbvetter.exe");
  EXPECT_EQ(FileTests(), Strings{kTemp + kProductCode + L"\\Dbvetter.exe"});
}

// The three flags mark how far the place gets: the temporary folder is asked for, the candidate is
// tested, the file is found. Each step needs the one before it.
struct ProductCodeCase {
  const char* name;
  bool productCodeSet;
  std::wstring productCode;
  std::wstring tempPath;
  bool tempPathFails;
  bool tempPathAsked;
  bool tested;  // the candidate is handed to the file test
  bool found;
};

void PrintTo(const ProductCodeCase& c, std::ostream* out) { *out << c.name; }

class ProductCodeFolder : public Locator, public ::testing::WithParamInterface<ProductCodeCase> {};

TEST_P(ProductCodeFolder, IsTriedOnlyWithACodeAndAWholeTemporaryFolder) {
  const ProductCodeCase& c = GetParam();
  if (c.productCodeSet) world->properties[L"ProductCode"] = c.productCode;
  world->tempPath = c.tempPath;
  if (c.tempPathFails) world->failures["GetTempPathW"] = ERROR_ACCESS_DENIED;
  // The file is created even in the rows that must fail, so a failure there comes from the rule
  // under test and not from a missing file.
  const std::wstring candidate = c.tempPath + c.productCode + L"\\Dbvetter.exe";
  world->AddFile(candidate);
  EXPECT_EQ(Locate(), c.found);
  // The number is the buffer size passed to GetTempPathW in characters, terminator included, so a
  // folder of up to 259 characters fits.
  EXPECT_EQ(world->JournalOf(L"GetTempPathW"),
            c.tempPathAsked ? Strings{L"GetTempPathW 260"} : Strings{});
  EXPECT_EQ(FileTests(), c.tested ? Strings{candidate} : Strings{});
  if (c.found) {
    EXPECT_EQ(Text(checkerPath), candidate);
  }
}

// The lengths are 3+255+1=259 and 3+256+1=260, one on each side of what the buffer holds.
const std::wstring kTemp259 = L"C:\\" + std::wstring(255, L't') + L"\\";
const std::wstring kTemp260 = L"C:\\" + std::wstring(256, L't') + L"\\";

// A code of 47 characters is used and one of 48 counts as absent, so the temporary folder is not
// even asked for. With the folder of 259 the candidate has 259+38+13=310 characters: it fits the
// path buffer and is tested, but a plain path of that length is refused. With 260 the answer
// exceeds the buffer, and no candidate may be built from it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProductCodeFolder,
    ::testing::Values(
        ProductCodeCase{"found", true, kProductCode, kTemp, false, true, true, true},
        ProductCodeCase{"absent", false, kProductCode, kTemp, false, false, false, false},
        ProductCodeCase{"empty", true, L"", kTemp, false, false, false, false},
        ProductCodeCase{"code of 47", true, std::wstring(47, L'c'), kTemp, false, true, true, true},
        ProductCodeCase{"code of 48", true, std::wstring(48, L'c'), kTemp, false, false, false, false},
        // A whole temporary folder of 259 makes a candidate of more than 260 characters: the
        // file test refuses it for its length (see the platform contracts).
        ProductCodeCase{"temp of 259", true, kProductCode, kTemp259, false, true, true, false},
        // GetTempPathW answers 261: the size it would need.
        ProductCodeCase{"temp of 260", true, kProductCode, kTemp260, false, true, false, false},
        ProductCodeCase{"temp fails", true, kProductCode, kTemp, true, true, false, false}),
    [](const ::testing::TestParamInfo<ProductCodeCase>& info) {
      // Blanks are the only characters in these names that GoogleTest would not accept, so
      // replacing them is enough.
      std::string name;
      for (const char* c = info.param.name; *c != '\0'; ++c) name += *c == ' ' ? '_' : *c;
      return name;
    });

// The rows share one test for both folder properties. An empty candidate expects no file test at
// all, which is stricter than expecting no result.
struct FolderCase {
  const wchar_t* property;
  std::wstring value;
  std::wstring candidate;  // empty: the folder came out empty or too long, and nothing is tested
  bool found = true;       // false: the file test refuses a candidate of 260 characters or more
};

void PrintTo(const FolderCase& c, std::ostream* out) {
  *out << std::string(c.value.begin(), c.value.end());
}

// For SOURCEDIR all trailing slashes and backslashes are trimmed, then a backslash and the file
// name are added: E:\media\/\// becomes E:\media\Dbvetter.exe. Separators inside the value stay as
// they are. A value made only of separators is trimmed to nothing and yields no candidate.
class FolderRules : public Locator, public ::testing::WithParamInterface<FolderCase> {};

// Only one property is set in each case, so a result or a file test can come from that place
// alone.
TEST_P(FolderRules, TurnTheValueIntoTheCandidate) {
  const FolderCase& c = GetParam();
  world->properties[c.property] = c.value;
  if (!c.candidate.empty()) world->AddFile(c.candidate);
  EXPECT_EQ(Locate(), !c.candidate.empty() && c.found);
  EXPECT_EQ(FileTests(), c.candidate.empty() ? Strings{} : Strings{c.candidate});
  if (!c.candidate.empty() && c.found) {
    EXPECT_EQ(Text(checkerPath), c.candidate);
  }
  // The value is turned into a folder in a copy of its own.
  EXPECT_EQ(world->properties[c.property], c.value);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FolderRules,
    ::testing::Values(
        FolderCase{L"SOURCEDIR", L"E:\\media", L"E:\\media\\Dbvetter.exe"},
        FolderCase{L"SOURCEDIR", L"E:\\media\\", L"E:\\media\\Dbvetter.exe"},
        FolderCase{L"SOURCEDIR", L"E:\\media\\/\\//", L"E:\\media\\Dbvetter.exe"},
        FolderCase{L"SOURCEDIR", L"E:/media/", L"E:/media\\Dbvetter.exe"},
        FolderCase{L"SOURCEDIR", L"E:\\a\\\\b/c\\", L"E:\\a\\\\b/c\\Dbvetter.exe"},
        FolderCase{L"SOURCEDIR", L"C:\\", L"C:\\Dbvetter.exe"},
        FolderCase{L"SOURCEDIR", L"\\/\\", L""},
        FolderCase{L"SOURCEDIR", L"F:\\pkg\\Corvane.msi", L"F:\\pkg\\Corvane.msi\\Dbvetter.exe"},
        FolderCase{L"SOURCEDIR", L"E:\\" + std::wstring(503, L's'),
                   L"E:\\" + std::wstring(503, L's') + L"\\Dbvetter.exe", false},
        FolderCase{L"SOURCEDIR", L"\\\\?\\E:\\" + std::wstring(499, L's'),
                   L"\\\\?\\E:\\" + std::wstring(499, L's') + L"\\Dbvetter.exe"},
        FolderCase{L"SOURCEDIR", L"E:\\" + std::wstring(504, L's') + L"\\", L""},
        FolderCase{L"OriginalDatabase", L"F:\\pkg\\sub\\Corvane.msi", L"F:\\pkg\\sub\\Dbvetter.exe"},
        FolderCase{L"OriginalDatabase", L"F:/pkg/Corvane.msi", L"F:/pkg\\Dbvetter.exe"},
        FolderCase{L"OriginalDatabase", L"F:\\pkg/sub/Corvane.msi", L"F:\\Dbvetter.exe"},
        FolderCase{L"OriginalDatabase", L"Corvane.msi", L"Corvane.msi\\Dbvetter.exe"},
        FolderCase{L"OriginalDatabase", L"\\Corvane.msi", L""},
        FolderCase{L"OriginalDatabase", L"/Corvane.msi", L""},
        FolderCase{L"OriginalDatabase", L"F:\\pkg\\\\", L"F:\\pkg\\\\Dbvetter.exe"},
        FolderCase{L"OriginalDatabase", L"F:\\" + std::wstring(516, L'o'), L"F:\\Dbvetter.exe"}));

TEST_F(Locator, AnEmptySourceFolderLeadsOnToThePackageFolder) {
  world->properties[L"SOURCEDIR"] = L"//\\";
  world->properties[L"OriginalDatabase"] = L"F:\\pkg\\Corvane.msi";
  world->AddFile(L"F:\\pkg\\Dbvetter.exe");
  ASSERT_TRUE(Locate());
  EXPECT_EQ(Text(checkerPath), L"F:\\pkg\\Dbvetter.exe");
  EXPECT_EQ(FileTests(), Strings{L"F:\\pkg\\Dbvetter.exe"});
}

// The value has 3+517=520 characters, one more than the longest that is read, so it counts as
// unset. The file at the root of E: must not be found by way of a shortened value.
TEST_F(Locator, AFolderPropertyOfCapacityLengthIsAbsent) {
  world->properties[L"SOURCEDIR"] = L"E:\\" + std::wstring(517, L's');
  world->AddFile(L"E:\\Dbvetter.exe");
  EXPECT_FALSE(Locate());
  EXPECT_TRUE(FileTests().empty());
}

}  // namespace
