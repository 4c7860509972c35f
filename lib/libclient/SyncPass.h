// Scrambling of the passwords the settings database stores: Blowfish in
// 64-bit cipher feedback (zero IV, feedback position 0 per password), then
// Base64. This hides a password from a casual look at the database; it is
// not encryption against anyone who has this program.
//
// The key is a setting ("sync_pass_key", hexadecimal) whose default is the
// value every stored setting was written with; change it only together with
// the stored values. Neither a password nor its scrambled form is logged.
//
// Thread safety: SyncPassEnc, SyncPassDec and the key functions may be
// called from any thread.
#ifndef LOFTRA_SYNCPASS_H
#define LOFTRA_SYNCPASS_H

#include <string>

#include "ustring.h"

class Config;

// Name of the key setting and its default value.
extern const char kSyncPassKeySetting[];      // "sync_pass_key"
extern const char kSyncPassDefaultKeyHex[];   // "6B3DA0C7"

// Sets the key from its hexadecimal text (1 to 56 bytes); 0, or -1 (the key
// stays) for text that is not such a key.
int SyncPassSetKeyHex(const ustring& hex);
// Takes the key from the setting when cfg has it; 0, or -1 for a bad value
// (the key stays).
int SyncPassLoadKey(const Config& cfg);
// Back to the default key.
void SyncPassResetKey();

// scrambled = Base64(Blowfish-CFB64(password)); empty for the empty password.
void SyncPassEnc(const ustring& password, ustring& scrambled);
// Reverses SyncPassEnc up to the first NUL byte; empty when scrambled is not
// valid Base64.
void SyncPassDec(const ustring& scrambled, ustring& password);

#endif  // LOFTRA_SYNCPASS_H
