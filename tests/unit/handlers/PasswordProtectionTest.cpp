// Password protection against the simulated device, whose crypto is its own (Python): password
// blocks it must open, authentication blocks it must verify, the key exchange's bad replies,
// the password rules and the user range.

#include "HandlerTestSupport.h"
#include "access/ApiClient.h"
#include "access/KeyExchange.h"
#include "access/PasswordBlocks.h"
#include "access/PasswordRules.h"
#include "base/crypto/Base64.h"

#include <QString>

#include <gtest/gtest.h>
#include <json/writer.h>

using namespace handler_test;

namespace {

ApiEndpoint Endpoint(const char* ip = kDeviceIp)
{
    ApiEndpoint endpoint;
    endpoint.address = ip;
    endpoint.port = 80;
    endpoint.cookie = kCookie;
    endpoint.token = kToken;
    return endpoint;
}

// Sends the blocks of one exchange in a document, as a password change would.
// A path the simulated device has no endpoint for: it answers success once every block of the
// request is opened or verified, and changes nothing.
constexpr const char* kProtectedTestPath = "/API/Test/Protected/Echo";

// Runs the real key exchange, then posts whichever blocks were filled in to the echo path. A
// preparation error is returned before anything is posted, so the caller sees it with no second
// request. On success the device's reply is checked here and None is returned.
ProtectionError SendProtected(const char* ip, KeyRequest request, const QString& newPassword,
                              const QString& loginPassword)
{
    ApiClient client(Endpoint(ip));
    ProtectionBlocks blocks;
    const ProtectionError error =
        PrepareProtectionBlocks(client, request, newPassword, loginPassword, blocks);
    if (error != ProtectionError::None) {
        return error;
    }
    Json::Value document;
    document["version"] = "1.0";
    // A null block is left out of the document, so it holds only what the request kind produced.
    // The login test relies on the authentication block being absent.
    if (!blocks.password.isNull()) {
        document["data"]["user_info"]["base_enc_password"] = blocks.password;
    }
    if (!blocks.authentication.isNull()) {
        document["data"]["base_secondary_authentication"] = blocks.authentication;
    }
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
    // returning void. A failure is recorded and the caller still gets the error value.
    EXPECT_TRUE(client.Post(kProtectedTestPath, document));
    Json::Value reply;
    EXPECT_TRUE(client.ParseLastResponse(reply));
    EXPECT_EQ(reply["result"].asString(), "success") << client.LastResponse();
    return error;
}

// Resetting before each test keeps an earlier test's recorded requests, replies and faults from
// being counted here.
class PasswordProtection : public ::testing::Test
{
protected:
    void SetUp() override { ResetSimulator(); }
};

// expectedBytes is a byte string, not a QString, because the device reports the raw bytes it
// decrypted and the test compares them exactly.
struct PasswordCase
{
    const char* name;
    QString password;
    std::string expectedBytes;  // what the device must decrypt
};

std::vector<PasswordCase> PasswordCases()
{
    // 21 ASCII characters, so toStdString gives the same 21 bytes as any single-byte encoding.
    const QString p21 = QStringLiteral("Abcdefghij0123456789!");
    QString p127;
    // Letters a to z repeated, 127 in all: the longest password the block takes, since a later
    // test shows 128 is refused.
    for (int i = 0; i < 127; ++i) {
        p127 += QChar('a' + i % 26);
    }
    QString latin1;
    // The expected bytes are one byte per character (0xE9, 0xFC, "ber", 0xFF), so the password
    // must go out as Latin-1. In UTF-8 each of the three accented characters would take two bytes
    // and the hex would not match.
    latin1 += QChar(0xE9);
    latin1 += QChar(0xFC);
    latin1 += QStringLiteral("ber");
    latin1 += QChar(0xFF);
    return {
        {"empty", QString(), ""},
        {"one", QStringLiteral("x"), "x"},
        // 21 bytes give 49 bytes of block: base64 of 68 characters, past a 64-column line.
        {"twentyone", p21, p21.toStdString()},
        {"127", p127, p127.toStdString()},
        {"latin1", latin1,
         "\xE9\xFC"
         "ber\xFF"},
    };
}

// Lowercase hex, high nibble first, two digits per byte: "N" (0x4E) gives "4e" and 0xE9 gives
// "e9". This is the form the test compares against the device's password_hex.
std::string Hex(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

TEST_F(PasswordProtection, DeviceOpensEveryPasswordBlockWithTheIvItDerives)
{
    // Each case resets the simulator, so the last recorded block and the single request to the
    // echo path belong to this case alone.
    for (const PasswordCase& c : PasswordCases()) {
        SCOPED_TRACE(c.name);
        ResetSimulator();
        ASSERT_EQ(SendProtected(kDeviceIp, KeyRequest::SaltAndPublicKey, c.password,
                                QString::fromLatin1(kPassword)),
                  ProtectionError::None);
        const Json::Value state = DeviceState("dev");
        const Json::Value& blocks = state["password_blocks"];
        ASSERT_GE(blocks.size(), 1u);
        // The newest opened block is at the end of the list. ok, iv_matches and password_hex are
        // the simulator's own verdicts on it.
        const Json::Value& last = blocks[blocks.size() - 1];
        EXPECT_TRUE(last["ok"].asBool()) << last.toStyledString();
        EXPECT_TRUE(last["iv_matches"].asBool());
        EXPECT_EQ(last["password_hex"].asString(), Hex(c.expectedBytes));

        // The block as it went over the wire: both parts "0"-prefixed, one line each.
        const auto sent = Requests(kProtectedTestPath);
        ASSERT_EQ(sent.size(), 1u);
        const Json::Value block =
            RequestDocument(sent[0])["data"]["user_info"]["base_enc_password"];
        const std::string cipher = block["cipher"].asString();
        const std::string peer = block["peer_key"].asString();
        ASSERT_EQ(cipher.substr(0, 1), "0");
        ASSERT_EQ(peer.substr(0, 1), "0");
        EXPECT_EQ(cipher.find_first_of("\r\n"), std::string::npos);
        // After the "0" is dropped, the sealed block is the password plus 28 bytes: empty gives
        // 28, "x" 29, 127 letters 155. The 21-byte password gives 49 bytes, 68 base64 characters,
        // which is longer than a 64-column line, so the line-break check above has something to
        // catch.
        const auto sealed = kq_crypto::Base64Decode(cipher.substr(1));
        ASSERT_TRUE(sealed.has_value());
        EXPECT_EQ(sealed->size(), c.expectedBytes.size() + 28);
        // The peer key is 32 bytes, which is 44 base64 characters after its "0".
        EXPECT_EQ(kq_crypto::Base64Decode(peer.substr(1))->size(), 32u);
        EXPECT_TRUE(block["seq"].isInt());
    }
}

// The blocks the device has opened so far (the simulator keeps them for its whole run).
Json::ArrayIndex BlockCount(const char* device, const char* kind)
{
    // A device or kind the state lacks gives a null value, whose size is 0. A before-count
    // therefore starts at zero.
    return DeviceState(device)[kind].size();
}

Json::Value LastBlock(const char* device, const char* kind)
{
    const Json::Value blocks = DeviceState(device)[kind];
    // Returns a null value when nothing has been opened, so callers can still index it; its "ok"
    // then reads false.
    return blocks.empty() ? Json::Value() : blocks[blocks.size() - 1];
}

TEST_F(PasswordProtection, LoginExchangeCarriesThePasswordBlockOnly)
{
    // Counts are taken before and after, so exactly one new password block, and no authentication
    // block, is attributed to this exchange.
    const Json::ArrayIndex passwordsBefore = BlockCount("dev", "password_blocks");
    const Json::ArrayIndex authBefore = BlockCount("dev", "auth_blocks");
    ASSERT_EQ(
        SendProtected(kDeviceIp, KeyRequest::LoginPublicKey, QStringLiteral("N3w!pass"), QString()),
        ProtectionError::None);
    const auto exchange = Requests("/API/Login/TransKey/Get");
    ASSERT_EQ(exchange.size(), 1u);
    // The login exchange asks for the public key alone, with a version member, at the Login path
    // rather than the Maintenance one.
    EXPECT_EQ(exchange[0]["body"].asString(),
              "{\"version\":\"1.0\",\"data\":{\"type\":[\"base_x_public\"]}}");
    EXPECT_EQ(BlockCount("dev", "password_blocks"), passwordsBefore + 1);
    EXPECT_EQ(BlockCount("dev", "auth_blocks"), authBefore);
    EXPECT_EQ(LastBlock("dev", "password_blocks")["password_hex"].asString(), Hex("N3w!pass"));
}

TEST_F(PasswordProtection, DeviceVerifiesAuthenticationBlocksOf16And32ByteSalts)
{
    // Two simulated devices, one answering with a 16-byte salt and one with a 32-byte salt; the
    // device names pair with their addresses.
    const struct
    {
        const char* device;
        const char* ip;
        unsigned saltSize;
    } cases[] = {{"dev", kDeviceIp, 16}, {"dev32", kDevice32Ip, 32}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        const Json::ArrayIndex before = BlockCount(c.device, "auth_blocks");
        ASSERT_EQ(SendProtected(c.ip, KeyRequest::Salt, QString(), QString::fromLatin1(kPassword)),
                  ProtectionError::None);
        ASSERT_EQ(BlockCount(c.device, "auth_blocks"), before + 1);
        const Json::Value auth = LastBlock(c.device, "auth_blocks");
        EXPECT_TRUE(auth["ok"].asBool()) << auth.toStyledString();
        EXPECT_EQ(auth["salt_size"].asUInt(), c.saltSize);
        const auto sent = Requests(kProtectedTestPath);
        const std::string cipher =
            RequestDocument(sent.back())["data"]["base_secondary_authentication"]["cipher"]
                .asString();
        // No prefix character; as long as the salt.
        EXPECT_EQ(kq_crypto::Base64Decode(cipher)->size(), c.saltSize);
        // The reset comes at the end of each pass, so the next device and the closing check below
        // start with no recorded requests, and index 0 is that check's exchange.
        ResetSimulator();
    }
    // The exchange asked for the salt alone.
    ASSERT_EQ(SendProtected(kDeviceIp, KeyRequest::Salt, QString(), QString::fromLatin1(kPassword)),
              ProtectionError::None);
    // The salt-only body has no version member, unlike the login exchange body.
    EXPECT_EQ(Requests("/API/Maintenance/TransKey/Get")[0]["body"].asString(),
              "{\"data\":{\"type\":[\"base_salt\"]}}");
}

// The client cannot tell a wrong login password, so preparation succeeds. Only the device's check
// at a real endpoint refuses it, with an error result and a "mismatch" record.
TEST_F(PasswordProtection, WrongLoginPasswordFailsTheDevicesCheck)
{
    ApiClient client(Endpoint());
    ProtectionBlocks blocks;
    ASSERT_EQ(PrepareProtectionBlocks(client, KeyRequest::Salt, QString(),
                                      QStringLiteral("wrong-S3cr3t"), blocks),
              ProtectionError::None);
    Json::Value document;
    document["data"]["base_secondary_authentication"] = blocks.authentication;
    ASSERT_TRUE(client.Post("/API/Maintenance/DeviceReboot/Set", document));
    Json::Value reply;
    ASSERT_TRUE(client.ParseLastResponse(reply));
    EXPECT_EQ(reply["result"].asString(), "error");
    EXPECT_FALSE(LastBlock("dev", "auth_blocks")["ok"].asBool());
    EXPECT_EQ(LastBlock("dev", "auth_blocks")["error"].asString(), "mismatch");
}

// ---- Bad key exchange replies: a failure, and nothing sent after the exchange ----

Json::Value Entry(const Json::Value& key, const Json::Value& seq,
                  const Json::Value& iter = Json::Value())
{
    // iter is written only when given, so the "iter missing" case is built by leaving the argument
    // out.
    Json::Value entry(Json::objectValue);
    entry["key"] = key;
    entry["seq"] = seq;
    if (!iter.isNull()) {
        entry["iter"] = iter;
    }
    return entry;
}

Json::Value KeyReply(const Json::Value& list)
{
    Json::Value reply;
    reply["result"] = "success";
    reply["data"]["Key_lists"] = list;
    return reply;
}

Json::Value TwoEntries(const Json::Value& salt, const Json::Value& key)
{
    Json::Value list(Json::arrayValue);
    list.append(salt);
    list.append(key);
    return KeyReply(list);
}

// B64(16) is 24 characters and B64(32) is 44. B64(31) and B64(33) are also 44 characters, padded
// and unpadded, so the key cases below differ from a good key only in decoded length.
std::string B64(std::size_t size, char fill = 'k')
{
    return kq_crypto::Base64Encode(std::string(size, fill));
}

TEST_F(PasswordProtection, BadKeyExchangeRepliesFailBeforeAnyBlockIsSent)
{
    // The good pair: a 16-byte salt with sequence 1 and 1000 iterations, and a "0"-prefixed
    // 32-byte key with sequence 2. Each bad case changes one member of it.
    const Json::Value goodSalt = Entry(B64(16), 1, 1000);
    const Json::Value goodKey = Entry("0" + B64(32, '\x09'), 2);
    // A 200 reply whose body is HTML, not JSON.
    Json::Value textReply;
    textReply["status"] = 200;
    textReply["text"] = "<html>busy</html>";
    Json::Value status500;
    status500["status"] = 500;
    // A well-formed document, so status 500 alone must cause the failure.
    status500["document"] = KeyReply(Json::Value(Json::arrayValue));
    Json::Value dataText;
    dataText["data"] = "x";
    Json::Value listObject;
    // Key_lists as an object keyed "0" rather than an array, even though its one entry is the good
    // salt.
    listObject["data"]["Key_lists"]["0"] = goodSalt;

    const struct
    {
        const char* name;
        Json::Value reply;
    } cases[] = {
        {"not json", textReply},
        {"status 500", status500},
        {"data is a text", dataText},
        {"no Key_lists", KeyReply(Json::Value())},
        {"Key_lists an object", listObject},
        {"Key_lists too short",
         [&] {
             Json::Value l(Json::arrayValue);
             l.append(goodSalt);
             return KeyReply(l);
         }()},
        {"short key", TwoEntries(goodSalt, Entry("0" + B64(31), 2))},
        {"long key", TwoEntries(goodSalt, Entry("0" + B64(33), 2))},
        {"missing format character", TwoEntries(goodSalt, Entry(B64(32), 2))},
        {"key not base64", TwoEntries(goodSalt, Entry("0" + std::string(43, '*') + "=", 2))},
        {"key with a line break", TwoEntries(goodSalt, Entry("0" + B64(32).insert(20, "\n"), 2))},
        {"empty salt", TwoEntries(Entry("", 1, 1000), goodKey)},
        {"33-byte salt", TwoEntries(Entry(B64(33), 1, 1000), goodKey)},
        {"salt not base64", TwoEntries(Entry("!!!!", 1, 1000), goodKey)},
        {"iteration 0", TwoEntries(Entry(B64(16), 1, 0), goodKey)},
        {"iteration negative", TwoEntries(Entry(B64(16), 1, -5), goodKey)},
        {"iteration 1,000,001", TwoEntries(Entry(B64(16), 1, 1000001), goodKey)},
        {"iter a text", TwoEntries(Entry(B64(16), 1, "1000"), goodKey)},
        {"iter missing", TwoEntries(Entry(B64(16), 1), goodKey)},
        {"seq a text", TwoEntries(Entry(B64(16), "1", 1000), goodKey)},
        {"key a number", TwoEntries(goodSalt, Entry(12345, 2))},
        {"entry not an object", TwoEntries(goodSalt, "key")},
        {"entry null", TwoEntries(Json::Value(), goodKey)},
    };
    // Each case gets a fresh simulator and its own exchange reply. It must fail as KeyExchange
    // with both blocks still null, and the exchange must be the only request recorded.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetSimulator();
        SetReply("dev", "/API/Maintenance/TransKey/Get", c.reply);
        ApiClient client(Endpoint());
        ProtectionBlocks blocks;
        const ProtectionError error = PrepareProtectionBlocks(
            client, KeyRequest::SaltAndPublicKey, QStringLiteral("N3w!pass"),
            QString::fromLatin1(kPassword), blocks);
        EXPECT_EQ(error, ProtectionError::KeyExchange);
        EXPECT_TRUE(blocks.password.isNull());
        EXPECT_TRUE(blocks.authentication.isNull());
        // The exchange was the only request.
        const auto requests = Requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0]["target"].asString(), "/API/Maintenance/TransKey/Get");
    }
    // The same good entries are accepted, so the table's failures come from the bad member.
    ResetSimulator();
    SetReply("dev", "/API/Maintenance/TransKey/Get", TwoEntries(goodSalt, goodKey));
    ApiClient client(Endpoint());
    ProtectionBlocks blocks;
    EXPECT_EQ(PrepareProtectionBlocks(client, KeyRequest::SaltAndPublicKey, QStringLiteral("p"),
                                      QStringLiteral("q"), blocks),
              ProtectionError::None);
}

// A device may ask for 1,000,000 iterations at most. One more is refused by the reader, which
// runs no cryptography and leaves the keys unwritten, so the exchange ends before any block
// routine sees the count; the block routine refuses it on its own as well.
TEST_F(PasswordProtection, AMillionIterationsAreTakenAndOneMoreRefusedBeforeAnyDerivation)
{
    // A Key_lists array holding only a salt entry, enough for a salt-only request.
    const auto saltOnly = [](int iterations) {
        Json::Value list(Json::arrayValue);
        list.append(Entry(B64(16), 7, iterations));
        return KeyReply(list);
    };
    Json::StreamWriterBuilder writer;
    for (const int iterations : {1000000, 1000001}) {
        SCOPED_TRACE(iterations);
        const bool taken = iterations == 1000000;
        const std::string text = Json::writeString(writer, saltOnly(iterations));
        DeviceKeys keys;
        // -1 lets the check tell whether the reader wrote the count. Accepted, it reads 1000000;
        // refused, it is still -1, with hasSalt false.
        keys.iterations = -1;
        EXPECT_EQ(ReadKeyExchangeReply(text.data(), text.size(), KeyRequest::Salt, keys),
                  taken ? KeyExchangeError::None : KeyExchangeError::BadIterations);
        EXPECT_EQ(keys.hasSalt, taken);
        EXPECT_EQ(keys.iterations, taken ? iterations : -1);

        ResetSimulator();
        SetReply("dev", "/API/Maintenance/TransKey/Get", saltOnly(iterations));
        ApiClient client(Endpoint());
        ProtectionBlocks blocks;
        EXPECT_EQ(PrepareProtectionBlocks(client, KeyRequest::Salt, QString(),
                                          QString::fromLatin1(kPassword), blocks),
                  taken ? ProtectionError::None : ProtectionError::KeyExchange);
        EXPECT_EQ(blocks.authentication.isNull(), !taken);
        // Whether or not it is accepted, the exchange is the only request. An accepted count gives
        // an authentication block, but nothing here posts it.
        EXPECT_EQ(Requests().size(), 1u);
    }
    std::string cipher;
    // The cipher routine refuses 1,000,001 on its own and leaves its output empty.
    EXPECT_FALSE(MakeAuthCipherText(B64(16), "p", 1000001, cipher));
    EXPECT_TRUE(cipher.empty());
}

// A typed password that cannot go out exactly as typed is refused before the key exchange: it
// is never cut to the block's size, stopped at a zero or given replacement characters.
TEST_F(PasswordProtection, PasswordsThatCannotGoOutAsTypedAreRefusedBeforeAnyRequest)
{
    // 128 letters, one more than the 127 that fit.
    QString p128;
    for (int i = 0; i < 128; ++i) {
        p128 += QChar('a' + i % 26);
    }
    // A zero character in the middle; a conversion that stops at a zero would send only "abc".
    QString withZero = QStringLiteral("abc");
    withZero += QChar(0);
    withZero += QStringLiteral("def");
    // U+20AC has no Latin-1 byte.
    const QString euro = QStringLiteral("pass") + QChar(0x20AC);
    const QString good = QStringLiteral("N3w!pass");
    const struct
    {
        const char* name;
        KeyRequest request;
        QString newPassword;
        QString loginPassword;
    } cases[] = {
        {"new password of 128 bytes", KeyRequest::SaltAndPublicKey, p128, good},
        {"zero inside the new password", KeyRequest::SaltAndPublicKey, withZero, good},
        {"new password outside Latin-1", KeyRequest::LoginPublicKey, euro, QString()},
        {"zero inside the login password", KeyRequest::Salt, QString(), withZero},
        {"login password outside Latin-1", KeyRequest::Salt, QString(), euro},
    };
    // Each case must fail as Password with no request recorded at all, so the password check runs
    // before the key exchange for every request kind listed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetSimulator();
        ApiClient client(Endpoint());
        ProtectionBlocks blocks;
        EXPECT_EQ(
            PrepareProtectionBlocks(client, c.request, c.newPassword, c.loginPassword, blocks),
            ProtectionError::Password);
        EXPECT_TRUE(blocks.password.isNull());
        EXPECT_TRUE(blocks.authentication.isNull());
        EXPECT_TRUE(Requests().empty()) << "nothing may reach the device";
    }
    // The size limit sits between 127 and 128 characters.
    EXPECT_TRUE(FitsPasswordBlock(p128.left(127)));
    EXPECT_FALSE(FitsPasswordBlock(p128));
}

TEST_F(PasswordProtection, UnreachableDeviceFailsTheExchange)
{
    // The reply is cleared and HTTP connections are dropped, so the exchange gets no answer and
    // fails as KeyExchange.
    SetReply("dev", "/API/Maintenance/TransKey/Get", Json::Value());
    Simulator().SetFaults("dev", [] {
        Json::Value f;
        f["http_drop"] = true;
        return f;
    }());
    ApiClient client(Endpoint());
    ProtectionBlocks blocks;
    EXPECT_EQ(
        PrepareProtectionBlocks(client, KeyRequest::Salt, QString(), QStringLiteral("q"), blocks),
        ProtectionError::KeyExchange);
}

TEST_F(PasswordProtection, DeviceRecordWrappersRefuseUnusableInput)
{
    auto device = MakeLoggedInDevice();
    device->SetOperationParams(QString::fromLatin1(kUser), QString::fromLatin1(kPassword),
                               QStringLiteral("N3w!pass"), QStringLiteral("N3w!pass"), QString(),
                               QString(), QString(), 0, 0, 0, 0);
    std::string peer;
    std::string cipher;
    // EncryptPassword returns -1 for a 31-byte or 33-byte key and for a 32-byte key whose first
    // character is "A" instead of "0".
    EXPECT_EQ(device->EncryptPassword(B64(31), peer, cipher), -1);
    EXPECT_EQ(device->EncryptPassword(B64(33), peer, cipher), -1);
    EXPECT_EQ(device->EncryptPassword("A" + B64(32), peer, cipher), -1);
    // MakeAuthCipher refuses a 33-byte salt, an empty salt and zero iterations, and through all
    // three the cipher stays empty.
    EXPECT_FALSE(device->MakeAuthCipher(B64(33), cipher, 1000));
    EXPECT_FALSE(device->MakeAuthCipher(std::string(), cipher, 1000));
    EXPECT_FALSE(device->MakeAuthCipher(B64(16), cipher, 0));
    EXPECT_TRUE(cipher.empty());

    // A 16-byte salt gives 24 characters, a 32-byte salt 44.
    ASSERT_TRUE(device->MakeAuthCipher(B64(16), cipher, 1));
    EXPECT_EQ(cipher.size(), 24u);
    ASSERT_TRUE(device->MakeAuthCipher(B64(32), cipher, 1));
    EXPECT_EQ(cipher.size(), 44u);

    // A usable key, but a new password longer than the block holds: refused, not cut.
    ASSERT_EQ(device->EncryptPassword(B64(32), peer, cipher), 0);
    const QString tooLong(128, QChar('a'));
    device->SetOperationParams(QString::fromLatin1(kUser), QString::fromLatin1(kPassword), tooLong,
                               tooLong, QString(), QString(), QString(), 0, 0, 0, 0);
    EXPECT_EQ(device->EncryptPassword(B64(32), peer, cipher), -1);
}

// ---- Password rules ----

Json::Value RulesReply(const Json::Value& password)
{
    // A null argument gives data as an empty object with no "password" member, so the rule check's
    // defaults apply.
    Json::Value reply;
    reply["result"] = "success";
    if (!password.isNull()) {
        reply["data"]["password"] = password;
    } else {
        reply["data"] = Json::Value(Json::objectValue);
    }
    return reply;
}

// special is left out when null. An empty string is kept, as a list that allows no special
// character.
Json::Value Rules(int minLength, int maxLength, bool notSame, int combinations,
                  std::initializer_list<const char*> classes, const char* special)
{
    Json::Value rules;
    rules["min_length"] = minLength;
    rules["max_length"] = maxLength;
    rules["not_same_username"] = notSame;
    rules["character_combinations_num"] = combinations;
    rules["character_combinations"] = Json::Value(Json::arrayValue);
    for (const char* c : classes) {
        rules["character_combinations"].append(c);
    }
    if (special != nullptr) {
        rules["special"] = special;
    }
    return rules;
}

TEST_F(PasswordProtection, RuleChecksAgainstTheDevicesRules)
{
    // 8 to 16 characters, not equal to the user name, at least 2 of 4 classes, and only !, @ and #
    // as specials.
    const Json::Value all = Rules(8, 16, true, 2, {"ALPHA", "alpha", "digit", "special"}, "!@#");
    QString accented = QStringLiteral("abcdefg");
    accented += QChar(0xE9);
    const struct
    {
        const char* name;
        Json::Value rules;
        QString user;
        QString password;
        int expected;
    } cases[] = {
        {"passes", all, "admin", "Abcdef12", 79},
        {"same as user", Rules(1, 16, true, 1, {"alpha"}, nullptr), "admin", "admin", 250},
        {"same as user allowed", Rules(1, 16, false, 1, {"alpha"}, nullptr), "admin", "admin", 79},
        {"too short", all, "admin", "Ab1!", 251},
        {"too long", all, "admin", "Abcdefgh12345678X", 252},
        {"lower not allowed", Rules(8, 16, false, 1, {"ALPHA", "digit"}, nullptr), "u", "ABCDEFGh",
         253},
        {"upper not allowed", Rules(8, 16, false, 1, {"alpha", "digit"}, nullptr), "u", "abcdefgH",
         254},
        {"digit not allowed", Rules(8, 16, false, 1, {"alpha"}, nullptr), "u", "abcdefg1", 255},
        {"special not allowed", Rules(8, 16, false, 1, {"alpha"}, "!"), "u", "abcdefg!", 256},
        {"special not listed", all, "admin", "Abcdef1$", 257},
        {"special list empty", Rules(8, 16, false, 1, {"alpha", "special"}, ""), "u", "abcdefg!",
         257},
        {"accented letter is special", Rules(8, 16, false, 1, {"alpha"}, nullptr), "u", accented,
         256},
        {"too few classes", Rules(8, 16, false, 2, {"alpha", "digit"}, nullptr), "u", "abcdefgh",
         258},
        {"two classes", Rules(8, 16, false, 2, {"alpha", "digit"}, nullptr), "u", "abcdefg1", 79},
        {"empty password, classes needed", Rules(0, 16, false, 1, {}, nullptr), "u", "", 258},
        {"empty password, none needed", Rules(0, 16, false, 0, {}, nullptr), "u", "", 79},
        // Without "password" the defaults 8/16/2 stand and no class is allowed.
        {"defaults refuse by first byte", Json::Value(), "u", "a2345678", 253},
        {"defaults length", Json::Value(), "u", "a234567", 251},
    };
    // Set once before the loop: both checks below then take the rule path with edition 43.
    ASSERT_TRUE(UseEdition(43, 0));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetReply("dev", "/API/AccountRules/Get", RulesReply(c.rules));
        // The free function and the device record's method must give the same result for every
        // case.
        EXPECT_EQ(CheckPasswordRules(Endpoint(), 43, c.user, c.password), c.expected);

        // The device record's check reads its pending new password and login user.
        auto device = MakeLoggedInDevice();
        device->SetOperationParams(c.user, QStringLiteral("x"), c.password, c.password, QString(),
                                   QString(), QString(), 0, 0, 0, 0);
        EXPECT_EQ(device->CheckPasswordRules(), c.expected);
    }
    // The rules are fetched with an empty body.
    EXPECT_EQ(Requests("/API/AccountRules/Get")[0]["body"].asString(), "");
}

TEST_F(PasswordProtection, RuleCheckFailuresAndEditionsWithoutRules)
{
    Json::Value text;
    text["status"] = 200;
    text["text"] = "not json";
    Json::Value status500;
    status500["status"] = 500;
    status500["document"] = RulesReply(Json::Value());
    Json::Value wrongTypes = Rules(8, 16, false, 1, {}, nullptr);
    wrongTypes["min_length"] = "20";
    wrongTypes["character_combinations"] = "alpha";
    // On edition 44, a reply that is not JSON and a status 500 both give 202.
    for (const Json::Value& reply : {text, status500}) {
        SetReply("dev", "/API/AccountRules/Get", reply);
        EXPECT_EQ(CheckPasswordRules(Endpoint(), 44, "u", "Abcdef12"), 202);
    }
    // Wrongly typed members keep their defaults (min 8; no class allowed).
    SetReply("dev", "/API/AccountRules/Get", RulesReply(wrongTypes));
    // If the text "20" were read, "abcdefgh" would be too short (251). Since min stays 8 and no
    // class is allowed, the first byte 'a' gets 253.
    EXPECT_EQ(CheckPasswordRules(Endpoint(), 44, "u", "abcdefgh"), 253);
    ResetSimulator();
    // These editions return 79 without fetching rules; after the reset, no request may be
    // recorded.
    for (int edition : {0, 20, 40}) {
        EXPECT_EQ(CheckPasswordRules(Endpoint(), edition, "u", "x"), 79);
    }
    EXPECT_TRUE(Requests().empty());
}

// ---- User range ----

TEST_F(PasswordProtection, UserRangeSetsTheOfferedSwitchesOnly)
{
    ASSERT_TRUE(UseEdition(43, 0));
    auto device = MakeLoggedInDevice();
    // On edition 43 the query returns 237 and the default reply sets both flags.
    EXPECT_EQ(device->QueryUserRange(), 237);
    EXPECT_TRUE(device->UserEnableIsBool());
    EXPECT_TRUE(device->PasswordEnableIsBool());

    // Flags are never cleared; a zero byte inside the reply is dropped before parsing.
    Json::Value text;
    text["status"] = 200;
    // The length 31 is given so the string keeps the zero after the comma, which a plain C string
    // would end at. With the zero dropped, the reply parses but has no user_info, so the flags set
    // earlier stay set.
    text["text"] = std::string("{\"result\":\"success\",\0\"data\":{}}", 31);
    SetReply("dev", "/API/SystemConfig/User/Range", text);
    EXPECT_EQ(device->QueryUserRange(), 237);
    EXPECT_TRUE(device->UserEnableIsBool());

    auto fresh = MakeLoggedInDevice();
    Json::Value partial;
    // Only a "bool" type sets a flag. user_enable typed "string" stays false while password_enable
    // becomes true, and the reply still counts as 237 though it has no result member.
    partial["data"]["user_info"]["items"]["ADMIN"]["items"]["password_enable"]["type"] = "bool";
    partial["data"]["user_info"]["items"]["ADMIN"]["items"]["user_enable"]["type"] = "string";
    SetReply("dev", "/API/SystemConfig/User/Range", partial);
    EXPECT_EQ(fresh->QueryUserRange(), 237);
    EXPECT_FALSE(fresh->UserEnableIsBool());
    EXPECT_TRUE(fresh->PasswordEnableIsBool());

    Json::Value wrong;
    // user_info as a text gives no flags, yet the query still returns 237.
    wrong["data"]["user_info"] = "items";
    SetReply("dev", "/API/SystemConfig/User/Range", wrong);
    auto other = MakeLoggedInDevice();
    EXPECT_EQ(other->QueryUserRange(), 237);
    EXPECT_FALSE(other->UserEnableIsBool());

    text["text"] = "<html/>";
    SetReply("dev", "/API/SystemConfig/User/Range", text);
    // An HTML body, which does not parse, gives 202.
    EXPECT_EQ(other->QueryUserRange(), 202);
}

TEST_F(PasswordProtection, UserRangeOnTheNetworkSdkRoadSendsNothing)
{
    // On this edition pair the query returns 79 with no request, and neither flag is set.
    ASSERT_TRUE(UseEdition(0, 1));
    auto device = MakeLoggedInDevice();
    EXPECT_EQ(device->QueryUserRange(), 79);
    EXPECT_FALSE(device->UserEnableIsBool());
    EXPECT_TRUE(Requests().empty());
}

}  // namespace
