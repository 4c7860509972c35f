// Filter replacement: held-back entries that the new rules let through are
// queued again (uploads, downloads, removals, server events), lifted folder
// and name-prefix rules are rescanned, the new rules are stored in one
// transaction, and rule texts match literally. The queued work is recorded
// by the test in place of the engine's event generators.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>

#include <memory>

#include "BlackList2.h"
#include "ExtensionListCpp.h"
#include "FileEventDB.h"
#include "FilterUtils.h"
#include "support/core_test_support.h"
#include "shell_output.h"

namespace {

using testsupport::ShellOutput;

// One session's world for ReplaceFilter: a real event database holding the filtered entries, a
// real filter database holding the rules of the last run, and callbacks that only append to log_.
// A test writes rules, adds held entries, calls ReplaceFilter and compares log_ and stored() with
// exact strings, so the order of the callbacks counts too.
class Replace : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The registry is told how to delete an event database; the fixture itself never deletes
        // db_, which is a second pointer to the object in entry_.
        Registry::SetEventDBDeleter([](FileEventDB* db) { delete db; });
        mkdir(folder_.file("db").c_str(), 0700);
        db_ = new FileEventDB;
        ASSERT_EQ(db_->initialize(folder_.file("db/event-db.sqlite").c_str()), 0);
        entry_.sess_id = 42;
        entry_.event_db = db_;
        entry_.black_list = new BlackList2;
        ASSERT_EQ(filterDB_.initialize(folder_.file("filter.sqlite").c_str()), 0);
        // Each push callback returns what log() returns, which is true, so ReplaceFilter sees
        // every push succeed. No test here covers a refused push.
        actions_.pushUpload = [this](const Registry::Entry& e, const ustring& p, SupportedFileType t) {
            EXPECT_EQ(e.sess_id, 42u);
            return log("up " + std::string(p.c_str()) + " " + std::to_string(t));
        };
        actions_.pushDownload = [this](const Registry::Entry&, const ustring& p, SupportedFileType t) {
            return log("down " + std::string(p.c_str()) + " " + std::to_string(t));
        };
        actions_.pushLocalRemove = [this](const Registry::Entry&, const ustring& p, SupportedFileType t) {
            return log("rm " + std::string(p.c_str()) + " " + std::to_string(t));
        };
        actions_.pushServerEvent = [this](const Registry::Entry&, const EventHandle& h) {
            // The cast is unchecked: it holds only while the handles passed here carry a
            // FileEvent. The log line ends in "s" or "l" for the event's server flag, then its
            // session, as in "server /d/server.txt s 42".
            const FileEvent* ev = static_cast<const FileEvent*>(h.GetEvent());
            log(std::string("server ") + ev->GetPath().c_str() + (ev->IsServerEvent() ? " s" : " l") + " " +
                std::to_string(ev->GetSession()));
        };
        actions_.issueRescan = [this](uint64_t session, const ustring& p, bool merge) {
            EXPECT_EQ(session, 42u);
            log("rescan " + std::string(p.c_str()) + (merge ? " merge" : " keep"));
        };
    }

    bool log(const std::string& line)
    {
        log_ += (log_.empty() ? "" : ", ") + line;
        return true;
    }
    // The session's rules as a filter file.
    void rules(const std::string& common, const std::string& file)
    {
        WriteFile(folder_.file("blacklist.filter"),
                  "[Version]\nmajor = 1\nminor = 1\n\n[Common]\n" + common + "\n\n[File]\n" + file + "\n");
        // The same list object is loaded again on each call, and the new file replaces the earlier
        // rules instead of adding to them; the lifted-rule tests depend on that. A failed ASSERT
        // here leaves only this helper, not the calling test.
        ASSERT_EQ(entry_.black_list->Load(folder_.file("blacklist.filter").c_str()), 0);
    }
    void white(const std::string& exts)
    {
        WriteFile(folder_.file("whitelist.filter"), "[Version]\nmajor = 1\nminor = 0\n[File]\nwhite_ext = " + exts + "\n");
        // Until a test calls this, entry_ has no white list, and extensions hold nothing back.
        entry_.white_list = new WhiteListCpp;
        ASSERT_EQ(entry_.white_list->Load(folder_.file("whitelist.filter").c_str()), 0);
    }
    void held(const std::string& path, bool server, bool exists = true, uint64_t size = 10, int type = 0)
    {
        FilteredEvent e;
        e.isServer = server;
        e.isExist = exists;
        e.filterType = FilteredEvent::FILTER_RULES;
        e.path = path.c_str();
        // The name is derived from the path, so rules on names and rules on paths judge the same
        // entry.
        e.name = BaseName(e.path);
        e.fileSize = size;
        e.fileType = type;
        ASSERT_EQ(db_->setFilteredEvent(e), 0);
    }
    std::string stored()
    {
        // Read with the sqlite3 shell, not through FilterDB, so a fault in FilterDB's own reading
        // can't hide a wrong row. Rows sort as text, which puts "-13:..." before "-15:...". White
        // list rows are in another table and don't show.
        return ShellOutput("sqlite3 '" + folder_.file("filter.sqlite") +
                   "' \"SELECT filter_type || ':' || filter_desc FROM filter_table WHERE sess_id = 42 ORDER BY 1;\"");
    }

    // Declared first and so destroyed last: the folder outlives the members that use files in it.
    TempFolder folder_;
    FileEventDB* db_ = nullptr;
    Registry::Entry entry_;
    FilterDB filterDB_;
    FilterResumeActions actions_;
    std::string log_;
};

TEST_F(Replace, FirstRunRescansNothingAndStoresTheRules)
{
    rules("black_dir_prefix = \"/Photos\"", "max_size = 0");
    // Nothing is stored for session 42 yet, so there are no old rules to compare with and nothing
    // counts as lifted.
    ASSERT_EQ(ReplaceFilter(entry_, true, actions_, filterDB_), 0);
    EXPECT_EQ(log_, "");
    EXPECT_EQ(stored(), "-13:/Photos -15:0");
}

TEST_F(Replace, LiftedFolderRulesAreRescanned)
{
    rules("black_dir_prefix = \"/A\", \"/Photos\", \"/Z\"", "");
    ASSERT_EQ(ReplaceFilter(entry_, true, actions_, filterDB_), 0);
    // Going from /A, /Photos, /Z to /B, /Z lifts /A and /Photos. /Z is in both sets and /B is new,
    // so neither is rescanned.
    rules("black_dir_prefix = \"/B\", \"/Z\"", "");
    ASSERT_EQ(ReplaceFilter(entry_, true, actions_, filterDB_), 0);
    EXPECT_EQ(log_, "rescan /A merge, rescan /Photos merge");
    // The size row is written even when the filter file sets no max_size; it then reads 0.
    EXPECT_EQ(stored(), "-13:/B -13:/Z -15:0");
}

TEST_F(Replace, LiftedNamePrefixRescansTheWholeSessionOnly)
{
    rules("black_dir_prefix = \"/A\"\nblack_prefix = \".\", \"~\"", "");
    ASSERT_EQ(ReplaceFilter(entry_, false, actions_, filterDB_), 0);
    // Both the folder rule /A and the name prefix "." are lifted. A name prefix can match
    // anywhere, so the root is rescanned, and that one rescan covers /A as well. The false
    // argument shows up as "keep" where true gives "merge".
    rules("black_prefix = \"~\"", "");
    ASSERT_EQ(ReplaceFilter(entry_, false, actions_, filterDB_), 0);
    EXPECT_EQ(log_, "rescan / keep");
}

TEST_F(Replace, HeldBackEntriesThatPassAreQueuedAgain)
{
    rules("", "black_name = \"old.txt\"\nblack_suffix = \".tmp\"\nmax_size = 5");
    ASSERT_EQ(ReplaceFilter(entry_, true, actions_, filterDB_), 0);
    held("/d/old.txt", false);                  // name rule lifted
    held("/d/x.tmp", false);                    // suffix rule stays
    held("/d/big", false, true, 10);            // size now allowed
    held("/d/bigger", false, true, 11);         // still too large
    held("/d/gone", false, false, 1, 7);        // a removal held back, odd type
    held("/d/server.txt", true);
    // The limit is inclusive: with max_size 10, the entry of 10 bytes passes and the one of 11
    // stays held.
    rules("", "black_suffix = \".tmp\"\nmax_size = 10");
    log_.clear();
    ASSERT_EQ(ReplaceFilter(entry_, true, actions_, filterDB_), 0);
    // The unknown type 7 is passed on as -1. With true as the second argument the held removal
    // becomes a download, which brings the file back; with false, below, it becomes a local
    // removal.
    EXPECT_EQ(log_, "up /d/old.txt 0, up /d/big 0, down /d/gone -1, server /d/server.txt s 42");
    log_.clear();
    ASSERT_EQ(ReplaceFilter(entry_, false, actions_, filterDB_), 0);
    EXPECT_EQ(log_, "up /d/old.txt 0, up /d/big 0, rm /d/gone -1, server /d/server.txt s 42")
        << "the rows stay until the queued events are committed";
}

TEST_F(Replace, WhiteListResumesOnlyItsExtensionsInAnyCase)
{
    rules("", "");
    held("/a.pdf", false);
    held("/b.TXT", false);
    held("/c.doc", false);
    white("\"pdf\", \"txt\"");
    // This is the first run for the session, yet held entries resume: that depends on the rules in
    // force now, not on a difference from stored ones.
    ASSERT_EQ(ReplaceFilter(entry_, true, actions_, filterDB_), 0);
    EXPECT_EQ(log_, "up /a.pdf 0, up /b.TXT 0");
    log_.clear();
    white("\"*\"");
    ASSERT_EQ(ReplaceFilter(entry_, true, actions_, filterDB_), 0);
    EXPECT_EQ(log_, "up /a.pdf 0, up /b.TXT 0, up /c.doc 0");
}

// Rule texts are data: "_" and "%" in a rule match only themselves, and a
// quote changes no statement.
TEST_F(Replace, RuleTextsMatchLiterally)
{
    held("/aXfile", false);
    held("/a_file", false);
    held("/it's%", false);
    // Read as a LIKE pattern, "a_" would also match "aXfile" and hold it back. Taken literally it
    // matches only "a_file", while "/it's%" is held by its suffix, quote and percent sign
    // included.
    rules("", "black_prefix = \"a_\"\nblack_suffix = \"'s%\"");
    ASSERT_EQ(ReplaceFilter(entry_, true, actions_, filterDB_), 0);
    EXPECT_EQ(log_, "up /aXfile 0");
}

TEST_F(Replace, ServerProfilesAddTheirRules)
{
    WriteFile(std::string(db_->getProfilePath().c_str()) + "/p1",
              "[Version]\nmajor = 1\nminor = 1\n[Common]\nblack_dir_prefix = \"/Srv\"\n[File]\nmax_size = 0\n");
    // An unclosed section header makes this profile unreadable. The replacement still succeeds,
    // with the rules of p1 added to the empty local ones.
    WriteFile(std::string(db_->getProfilePath().c_str()) + "/broken", "[Version\n");
    rules("", "");
    ASSERT_EQ(ReplaceFilter(entry_, true, actions_, filterDB_), 0);
    EXPECT_EQ(stored(), "-13:/Srv -15:0");
}

TEST_F(Replace, AFailedReadKeepsTheStoredRules)
{
    rules("black_dir_prefix = \"/Photos\"", "");
    ASSERT_EQ(ReplaceFilter(entry_, true, actions_, filterDB_), 0);
    // With the table renamed, the query for held entries fails. The run must end before it rescans
    // the lifted /Photos or stores the new rules, or the next run would no longer see that /Photos
    // was lifted.
    ShellOutput("sqlite3 '" + folder_.file("db/event-db.sqlite") + "' 'ALTER TABLE local_filter_table RENAME TO moved;'");
    rules("", "");
    EXPECT_EQ(ReplaceFilter(entry_, true, actions_, filterDB_), -1);
    EXPECT_EQ(stored(), "-13:/Photos -15:0");
    EXPECT_EQ(log_, "");
}

// A failed write of the new rules leaves the previous ones whole, so the
// next replacement still sees what was lifted and rescans it.
TEST_F(Replace, AFailedStoreKeepsTheOldRulesForTheNextRun)
{
    rules("black_dir_prefix = \"/Photos\"", "");
    ASSERT_EQ(ReplaceFilter(entry_, true, actions_, filterDB_), 0);
    // The trigger refuses only the row "/New", so the failure comes in the middle of the rewrite,
    // where the old rows could already be gone.
    ShellOutput("sqlite3 '" + folder_.file("filter.sqlite") +
        "' \"CREATE TRIGGER refuse BEFORE INSERT ON filter_table WHEN NEW.filter_desc = '/New' BEGIN "
        "SELECT RAISE(ABORT, 'no'); END;\"");
    rules("black_dir_prefix = \"/New\"", "");
    EXPECT_EQ(ReplaceFilter(entry_, true, actions_, filterDB_), -1);
    EXPECT_EQ(stored(), "-13:/Photos -15:0");
    ShellOutput("sqlite3 '" + folder_.file("filter.sqlite") + "' 'DROP TRIGGER refuse;'");
    // Whatever the failed run logged is dropped unchecked; only the retry has to issue the rescan.
    log_.clear();
    ASSERT_EQ(ReplaceFilter(entry_, true, actions_, filterDB_), 0);
    EXPECT_EQ(log_, "rescan /Photos merge");
    EXPECT_EQ(stored(), "-13:/New -15:0");
}

}  // namespace
