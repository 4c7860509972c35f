// Connection records: what each writer stores (checked with the sqlite3
// shell), what the readers give back, and the stored proxy password as a
// second program decodes it.
#include "SyncPass.h"
#include "support/sysdb_fixture.h"
#include "test_paths.h"

using testsupport::ShellOutput;
using testsupport::ShellQuote;

namespace {

// A record with every stored field set, texts with quotes and SQL in them.
ConnectionEntry Sample(const std::string& hb_id)
{
    ConnectionEntry e;
    ConnectionInfo& c = e.conn_info;
    c.mode = 0x12;
    // If this were pasted into the SQL, its quote would close the literal and the rest would run
    // as a statement; bound as a value it comes back unchanged.
    c.server_name = "nas'; DROP TABLE connection_table; --";
    c.server_ip = "192.0.2.7";
    c.server_port = 6690;
    c.username = "O'Brien";
    // Set although the database must not hold it, so that the round-trip test can search the file
    // for this text.
    c.password = "account secret";
    c.hb_id = ustring(hb_id);
    c.session = "login-session-token";
    c.protocol_ver = 70;
    c.computer_name = "Bob's \"Mac\"";
    c.use_ssl = true;
    c.ssl_allow_untrust = true;
    c.ssl_signature = "AB:CD";
    c.version_info.major = 7;
    c.version_info.minor = 2;
    c.version_info.build_number = 4374;
    e.proxy_info.use_proxy = true;
    e.proxy_info.use_sys_proxy = false;
    e.proxy_info.proxy_ip = "proxy.example";
    e.proxy_info.proxy_port = 3128;
    e.proxy_info.user_name = "proxy'user";
    // Holds a quote as well as % and _, the LIKE wildcards, so a password that is pasted or
    // pattern-matched somewhere would show up as a mismatch.
    e.proxy_info.password = "p@ss'word%_";
    e.proxy_info.domain = "CORP";
    e.proxy_info.host = "ws1";
    e.tunnel_info.use_tunnel = true;
    e.tunnel_info.tunnel_ip = "relay.example";
    e.tunnel_info.tunnel_port = 443;
    return e;
}

// Leaves out the id, the account password, the link state, status, error and user fields, which
// Sample does not store; the tests check those by themselves. The proxy password is compared in
// its decoded form.
void ExpectSameStoredFields(const ConnectionEntry& got, const ConnectionEntry& want)
{
    const ConnectionInfo& a = got.conn_info;
    const ConnectionInfo& b = want.conn_info;
    EXPECT_EQ(a.mode, b.mode);
    EXPECT_EQ(a.server_name, b.server_name);
    EXPECT_EQ(a.server_ip, b.server_ip);
    EXPECT_EQ(a.server_port, b.server_port);
    EXPECT_EQ(a.username, b.username);
    EXPECT_EQ(a.hb_id, b.hb_id);
    EXPECT_EQ(a.session, b.session);
    EXPECT_EQ(a.protocol_ver, b.protocol_ver);
    EXPECT_EQ(a.computer_name, b.computer_name);
    EXPECT_EQ(a.use_ssl, b.use_ssl);
    EXPECT_EQ(a.ssl_allow_untrust, b.ssl_allow_untrust);
    EXPECT_EQ(a.ssl_signature, b.ssl_signature);
    EXPECT_EQ(a.version_info.major, b.version_info.major);
    EXPECT_EQ(a.version_info.minor, b.version_info.minor);
    EXPECT_EQ(a.version_info.build_number, b.version_info.build_number);
    EXPECT_EQ(got.proxy_info.use_proxy, want.proxy_info.use_proxy);
    EXPECT_EQ(got.proxy_info.use_sys_proxy, want.proxy_info.use_sys_proxy);
    EXPECT_EQ(got.proxy_info.proxy_ip, want.proxy_info.proxy_ip);
    EXPECT_EQ(got.proxy_info.proxy_port, want.proxy_info.proxy_port);
    EXPECT_EQ(got.proxy_info.user_name, want.proxy_info.user_name);
    EXPECT_EQ(got.proxy_info.password, want.proxy_info.password);
    EXPECT_EQ(got.proxy_info.domain, want.proxy_info.domain);
    EXPECT_EQ(got.proxy_info.host, want.proxy_info.host);
    EXPECT_EQ(got.tunnel_info.use_tunnel, want.tunnel_info.use_tunnel);
    EXPECT_EQ(got.tunnel_info.tunnel_ip, want.tunnel_info.tunnel_ip);
    EXPECT_EQ(got.tunnel_info.tunnel_port, want.tunnel_info.tunnel_port);
}

uint64_t Insert(ConnectionEntry& e)
{
    // setConnectionEntry writes the new row's id back into conn_info. The check is an EXPECT
    // because gtest's ASSERT macros return without a value and do not compile in a function that
    // returns one.
    EXPECT_EQ(SystemDB::setConnectionEntry(e.conn_info, e.proxy_info, e.tunnel_info), 0);
    return e.conn_info.conn_id;
}

}  // namespace

TEST_F(SysDBTest, ConnectionRoundTripStoresHostileTextAsData)
{
    ConnectionEntry e = Sample("hb-1");
    const uint64_t id = Insert(e);
    ASSERT_NE(id, 0u);

    ConnectionEntry got;
    // Put there so that the later check for an empty password proves the reader clears the field,
    // not just that it was empty from the start.
    got.conn_info.password = "left over";
    ASSERT_EQ(SystemDB::getConnectionEntryByConnID(id, got), 0);
    ExpectSameStoredFields(got, e);
    EXPECT_EQ(got.conn_info.conn_id, id);
    EXPECT_TRUE(got.conn_info.password.empty());  // never stored, emptied on read
    // Defaults of the columns the insert leaves alone.
    EXPECT_EQ(got.conn_info.linked, 0);
    EXPECT_EQ(got.conn_info.status, 0);
    EXPECT_EQ(got.conn_info.error, 0);
    EXPECT_TRUE(got.conn_info.user_is_admin);

    // The shell sees the same texts as data, the table intact.
    EXPECT_EQ(Sql("select server_name, username, computer_name, linkw_mode from connection_table"),
              "nas'; DROP TABLE connection_table; --|O'Brien|Bob's \"Mac\"|");
    // The shell joins columns with "|", so this is zero for the five columns from linked to
    // user_gid and 1 for user_is_admin, matching the defaults read above.
    EXPECT_EQ(Sql("select linked, status, error, user_uid, user_gid, user_is_admin from connection_table"),
              "0|0|0|0|0|1");
    // The account password is not in the file anywhere.
    EXPECT_EQ(ShellOutput("grep -c 'account secret' " + ShellQuote(path_)), "0");
}

TEST_F(SysDBTest, StoredProxyPasswordDecodesWithBlowfishInAnotherProgram)
{
    // A null `stored` means the encoded text is not fixed here: it must differ from the password
    // and decode back to it. The first password has 11 bytes, one 8-byte Blowfish block and 3
    // more, which CFB handles without padding.
    struct {
        const char* password;
        const char* stored;  // "" for the empty password
    } cases[] = {{"p@ss'word%_", nullptr}, {"", ""}, {"\xc3\xa9t\xc3\xa9 long passphrase of 37 bytes.", nullptr}};
    for (const auto& c : cases) {
        // The password becomes part of the server id, so each case inserts a record with an id of
        // its own.
        ConnectionEntry e = Sample(std::string("hb-") + c.password);
        e.proxy_info.password = c.password;
        const uint64_t id = Insert(e);
        const std::string stored =
            Sql("select proxy_password from connection_table where id = " + std::to_string(id));
        // The empty password is stored as empty text, so there is nothing to decode and the Python
        // step is skipped.
        if (c.stored) {
            EXPECT_EQ(stored, c.stored);
            continue;
        }
        EXPECT_NE(stored, c.password);
        // Blowfish, 64-bit CFB, zero IV, the program's default key, Base64.
        const std::string py =
            "import base64, sys\n"
            "try:\n"
            "    from cryptography.hazmat.decrepit.ciphers.algorithms import Blowfish\n"
            "except ImportError:\n"
            "    from cryptography.hazmat.primitives.ciphers.algorithms import Blowfish\n"
            "from cryptography.hazmat.primitives.ciphers import Cipher, modes\n"
            "key = bytes.fromhex(sys.argv[2])\n"
            "d = Cipher(Blowfish(key), modes.CFB(bytes(8))).decryptor()\n"
            "sys.stdout.buffer.write(d.update(base64.b64decode(sys.argv[1])) + d.finalize())\n";
        int status = 0;
        // Python sees the stored text as argv[1] and the key as argv[2]. Warnings are switched off
        // because 2>&1 would mix them into the decoded password; that same redirect puts a
        // traceback into the message when the status check fails.
        const std::string decoded = ShellOutput(std::string(::loftra_test::Python()) + " -W ignore -c " + ShellQuote(py) + " " + ShellQuote(stored) +
                                                    " " + kSyncPassDefaultKeyHex + " 2>&1",
                                                &status);
        EXPECT_EQ(status, 0) << decoded;
        EXPECT_EQ(decoded, c.password);
        // The program's own reader must agree with the outside decoder, so a matching mistake in
        // encoding and decoding would not pass unseen.
        ConnectionEntry got;
        ASSERT_EQ(SystemDB::getConnectionEntryByConnID(id, got), 0);
        EXPECT_EQ(got.proxy_info.password, c.password);
    }
}

TEST_F(SysDBTest, InsertAlwaysAddsAndUpdateFindsByServerId)
{
    ConnectionEntry a = Sample("hb-same");
    ConnectionEntry b = Sample("hb-same");
    const uint64_t first = Insert(a);
    const uint64_t second = Insert(b);
    // setConnectionEntry does not look for an existing hb_id: two inserts with the same one make
    // two rows.
    EXPECT_NE(first, second);
    EXPECT_EQ(Sql("select count(*) from connection_table where hb_id = 'hb-same'"), "2");

    // An unknown server id: -1, nothing changed.
    ConnectionEntry other = Sample("hb-unknown");
    // A made-up id that must still be there after the failed update, showing that conn_id is
    // written on success alone.
    other.conn_info.conn_id = 99;
    // The dump is the whole database as SQL text, so comparing it before and after catches a
    // change in any table.
    const std::string before = Sql(".dump");
    EXPECT_EQ(SystemDB::updateConnectionEntry(other.conn_info, other.proxy_info, other.tunnel_info), -1);
    EXPECT_EQ(Sql(".dump"), before);
    EXPECT_EQ(other.conn_info.conn_id, 99u);

    // A stored one: every row of the server id updated, the account name
    // and link state kept, the id of the first row given back.
    ASSERT_EQ(SystemDB::setLinkByConnection(first, 1), 0);
    ConnectionEntry upd = Sample("hb-same");
    upd.conn_info.username = "someone else";
    upd.conn_info.server_ip = "198.51.100.1";
    // Zeroed so that finding `first` here afterwards can only come from the update call.
    upd.conn_info.conn_id = 0;
    upd.proxy_info.password = "new'pass";
    ASSERT_EQ(SystemDB::updateConnectionEntry(upd.conn_info, upd.proxy_info, upd.tunnel_info), 0);
    EXPECT_EQ(upd.conn_info.conn_id, first);
    // The two rows come back in one string with a space between them. Both have the new address
    // and the old user name, while linked is 1 for the first and 0 for the second; the bar at the
    // end of each row is the empty linkw_mode.
    EXPECT_EQ(Sql("select server_ip, username, linked, linkw_mode from connection_table order by id"),
              "198.51.100.1|O'Brien|1| 198.51.100.1|O'Brien|0|");
    ConnectionEntry got;
    // Reads the second row, whose id the update did not give back, to show that its password
    // changed as well.
    ASSERT_EQ(SystemDB::getConnectionEntryByConnID(second, got), 0);
    EXPECT_EQ(got.proxy_info.password, "new'pass");
}

TEST_F(SysDBTest, ConnectionReadersAndSimpleWriters)
{
    ConnectionEntry e = Sample("hb-r");
    const uint64_t id = Insert(e);
    // This second connection is never linked: it must be missing from the linked list and present
    // in the full one.
    ConnectionEntry unlinked = Sample("hb-u");
    Insert(unlinked);

    ASSERT_EQ(SystemDB::setConnectionStatus(id, 3), 0);
    ASSERT_EQ(SystemDB::setConnectionErr(id, -5), 0);
    ASSERT_EQ(SystemDB::setLinkByConnection(id, 1), 0);
    ASSERT_EQ(SystemDB::setSSLEnableByConnID(id, false), 0);
    // 4294967295 is the largest unsigned 32-bit value. Passed through a signed 32-bit integer it
    // would turn into -1, which both the shell output and the user_uid check further down would
    // reveal.
    ASSERT_EQ(SystemDB::updateUserInfo(id, 4294967295u, 100, false), 0);
    EXPECT_EQ(Sql("select status, error, linked, use_ssl, user_uid, user_gid, user_is_admin from connection_table "
                  "where id = " + std::to_string(id)),
              "3|-5|1|0|4294967295|100|0");
    // Ids without a row: nothing changes, still success.
    EXPECT_EQ(SystemDB::setConnectionStatus(999, 1), 0);
    EXPECT_EQ(SystemDB::deleteConnection(999), 0);

    int status = 0, error = 0;
    ASSERT_EQ(SystemDB::getConnectionStatusAndErr(id, status, error), 0);
    EXPECT_EQ(status, 3);
    EXPECT_EQ(error, -5);
    // 77 is neither stored value, so finding it afterwards shows that the failed reads wrote
    // nothing to the outputs.
    status = error = 77;
    EXPECT_EQ(SystemDB::getConnectionStatusAndErr(999, status, error), -1);
    EXPECT_EQ(SystemDB::getConnectionErr(999, error), -1);
    EXPECT_EQ(status, 77);
    EXPECT_EQ(error, 77);

    ConnectionEntry kept = Sample("untouched");
    EXPECT_EQ(SystemDB::getConnectionEntryByConnID(999, kept), -1);
    EXPECT_EQ(kept.conn_info.hb_id, ustring("untouched"));

    ConnectionInfo info;
    ASSERT_EQ(SystemDB::getConnectionInfoByHBID("hb-r", info), 0);
    EXPECT_EQ(info.conn_id, id);
    EXPECT_EQ(info.user_uid, 4294967295u);
    // The whole text is compared as one server id and matches no row. Pasted into the query, its
    // OR would be true for each row and a connection would be found.
    EXPECT_EQ(SystemDB::getConnectionInfoByHBID("hb-r' OR '1'='1", info), -1);
    ConnectionInfo byId;
    ASSERT_EQ(SystemDB::getConnectionInfoById(id, byId), 0);
    EXPECT_EQ(byId.hb_id, ustring("hb-r"));

    std::list<ConnectionEntry> linked;
    // A stale element that has to vanish: a reader that appended would leave two entries instead
    // of one.
    linked.emplace_back();
    ASSERT_EQ(SystemDB::getLinkedConnectionEntryList(linked), 0);
    ASSERT_EQ(linked.size(), 1u);
    EXPECT_EQ(linked.front().conn_info.conn_id, id);
    std::list<ConnectionEntry> all;
    ASSERT_EQ(SystemDB::getConnectionEntryList(all), 0);
    EXPECT_EQ(all.size(), 2u);

    // Deleting a connection leaves its sessions and views for the caller.
    SessionInfo s;
    s.conn_id = id;
    s.sync_folder = "/home/u/a";
    ASSERT_EQ(SystemDB::addNewSessionInfo(s), 0);
    ServerView v;
    v.view_id = 5;
    ASSERT_EQ(SystemDB::setServerViewList(id, {v}), 0);
    ASSERT_EQ(SystemDB::deleteConnection(id), 0);
    // The connection left is the unlinked one, while the session and the view still carry the
    // deleted connection's id. Removing those is up to whoever calls deleteConnection.
    EXPECT_EQ(Sql("select (select count(*) from connection_table), (select count(*) from session_table), "
                  "(select count(*) from server_view_table)"),
              "1|1|1");

    Shell("delete from connection_table");
    // Again a stale element, this time with the table empty: success with no rows must still empty
    // the caller's list.
    all.emplace_back();
    ASSERT_EQ(SystemDB::getConnectionEntryList(all), 0);
    EXPECT_TRUE(all.empty());
}

TEST_F(SysDBTest, ComputerNameAndLinkedKeys)
{
    // Starts at 5 so that the 0 below must have been written by checkLinked when the key has no
    // row.
    int linked = 5;
    ASSERT_EQ(SystemDB::checkLinked(linked), 0);
    EXPECT_EQ(linked, 0);
    Shell("insert into system_table values ('linked', 1)");
    ASSERT_EQ(SystemDB::checkLinked(linked), 0);
    EXPECT_EQ(linked, 1);

    ConnectionEntry e = Sample("hb-c");
    const uint64_t id = Insert(e);
    ASSERT_EQ(SystemDB::setComputername("Ann's Mac", id), 0);
    EXPECT_EQ(Sql("select value from system_table where key = 'computer_name'"), "Ann's Mac");
    EXPECT_EQ(Sql("select computer_name from connection_table"), "Ann's Mac");
    // An id without a connection still succeeds, and the name is stored in system_table all the
    // same. That is why the last check of this test expects "No Row".
    EXPECT_EQ(SystemDB::setComputername("No Row", 999), 0);

    // The second statement fails: the first is undone with it.
    Shell("CREATE TRIGGER no_rename BEFORE UPDATE OF computer_name ON connection_table "
          "BEGIN SELECT RAISE(ABORT, 'refused by test'); END;");
    // The trigger aborts the update of the connection row, so the "Half Done" already put in
    // system_table must be rolled back to the earlier name.
    EXPECT_EQ(SystemDB::setComputername("Half Done", id), -1);
    EXPECT_EQ(Sql("select value from system_table where key = 'computer_name'"), "No Row");
}

TEST(ConnectionErrCondition, Table)
{
    // Each code adds "error <> n AND " and a closing 1, which is always true, ends the chain, so
    // no trailing AND has to be trimmed. An empty list gives "(1)", a condition that excludes
    // nothing.
    struct {
        std::list<int> codes;
        const char* text;
    } cases[] = {{{}, "(1)"}, {{-5, 7}, "(error <> -5 AND error <> 7 AND 1)"}, {{0}, "(error <> 0 AND 1)"}};
    for (const auto& c : cases)
        EXPECT_EQ(SystemDB::connectionErrConditiontoSQL(c.codes), c.text);
}
