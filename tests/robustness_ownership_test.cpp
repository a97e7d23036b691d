// Links and ownership: files root converts stay their user's, and links
// that another user put in the folder are not followed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/MachineConditions.h"
#include "support/RobustnessCases.h"
#include "support/TestSupport.h"

namespace gembroke::test {
namespace {

namespace fs = std::filesystem;

// Converts as root among files and folders of the user nobody, and checks whose the results are
// and which links root follows. The first table expects success and looks at the owner, and in one
// row at the ACL and attributes, of what was written. The second expects a refusal where nobody's
// link leads to a file of root's, and success where it leads to nobody's own. The prepare steps
// create a file or folder first and give it away afterwards, since ownership can only be changed
// on something that exists.
const std::vector<Case>& rootConverting()
{
    static const std::vector<Case> all = {
        // --- root converting a user's files leaves them the user's
        {.name = "RootKeepsTheUsersOwnerAclAndAttributes",
         .runs = Runs::AsRoot,
         .prepare =
             [](const fs::path& dir) {
                 readyToConvert(dir);
                 const fs::path target = dir / "new" / "Gembroke.ini";
                 giveToNobody(target);
                 // The mode is set before the ACL on purpose. On a file with an ACL, chmod
                 // rewrites the mask, and these permissions would leave the mask empty and the
                 // entry for nobody without effect.
                 fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
                 // An ACL entry for the user nobody (read and write) and a user attribute.
                 const std::string acl = nobodyMayReadAndWrite();
                 // Linux keeps the access ACL of a file under this attribute name, in binary form,
                 // so it can be set and compared like any other attribute.
                 setAttribute(target, "system.posix_acl_access", acl);
                 setAttribute(target, "user.gembroke", "kept");
             },
         .args = From21,
         .output = Versions21 + BackupMade + Wrote + resultCode(0),
         .written = TargetAndNewBackup,
         .check =
             [](const fs::path& dir) {
                 // The backup has to match as well as the target: a copy left to root would lock
                 // the users out of their own backup.
                 for (const char* name : {"Gembroke.ini", "Gembroke_2_1.ini"}) {
                     const fs::path file = dir / "new" / name;
                     expectOwner(file, Nobody, NoGroup);
                     EXPECT_EQ(attribute(file, "user.gembroke"), "kept") << file;
                     EXPECT_NE(attribute(file, "system.posix_acl_access"), "<none>") << file;
                 }
                 // The value set in prepare is out of reach here, so the two files are compared
                 // with each other. The check before this one makes sure that they are not equal
                 // merely because both lack an ACL.
                 EXPECT_EQ(attribute(dir / "new" / "Gembroke.ini", "system.posix_acl_access"),
                           attribute(dir / "new" / "Gembroke_2_1.ini", "system.posix_acl_access"));
             }},
        {.name = "RootGivesNewFilesAndFoldersToTheFolderOwner",
         .runs = Runs::AsRoot,
         .prepare =
             [](const fs::path& dir) {
                 // There is no earlier target whose owner could be kept, so the owner of the
                 // folder decides. For the same reason the expected output has no line about a
                 // backup.
                 aNewTargetInNobodysFolder(dir);
                 fs::create_directories(dir / "home");
                 giveToNobody(dir / "home");
             },
         .args = From21,
         .output = Versions21 + Wrote + resultCode(0),
         .written = {"new/Gembroke.ini"},
         .check = [](const fs::path& dir) { expectOwner(dir / "new" / "Gembroke.ini", Nobody, NoGroup); }},
        {.name = "RootGivesANewMirrorFolderToItsParentsOwner",
         .runs = Runs::AsRoot,
         .prepare =
             [](const fs::path& dir) {
                 readyToConvert(dir);
                 fs::create_directories(dir / "home");
                 // Only home exists and belongs to nobody. The run has to make .config, gembroke
                 // and the mirror itself, and ownership must pass down through all three. Were
                 // .config left to root, the user could no longer add anything to it.
                 giveToNobody(dir / "home");
             },
         .args = From21IntoTheMirror,
         .output = Versions21 + MirrorWritten + resultCode(0),
         .written = {"home/.config", "home/.config/gembroke", "home/.config/gembroke/HKEY_CURRENT_USER.reg"},
         .check =
             [](const fs::path& dir) {
                 expectOwner(dir / "home" / ".config", Nobody, NoGroup);
                 expectOwner(dir / "home" / ".config" / "gembroke", Nobody, NoGroup);
                 expectOwner(dir / "home" / ".config" / "gembroke" / "HKEY_CURRENT_USER.reg", Nobody, NoGroup);
             },
         .environment = {{"GEMBROKE_REGISTRY", "@DIR@/home/.config/gembroke/HKEY_CURRENT_USER.reg"}}},
    };
    return all;
}

// Separates links by where they lead and not only by who made them. The refused rows cover a
// target in root's folder, a target in the user's folder and an input. The last row keeps the rule
// from growing too strict.
const std::vector<Case>& linksOfAnotherUser()
{
    static const std::vector<Case> all = {
        // --- a link that another user put in the folder is not followed by root
        targetRefused(
            "LinkPlantedByAnotherUser", Runs::AsRoot,
            [](const fs::path& dir) {
                readyToConvert(dir);
                writeFile(dir / "root-only.conf", "secret=1\n");
                fs::permissions(dir / "root-only.conf", fs::perms::owner_read | fs::perms::owner_write);
                // The target made by readyToConvert has to go first, because create_symlink fails
                // on a name that is taken. The folder new stays root's in this row.
                fs::remove(dir / "new" / "Gembroke.ini");
                fs::create_symlink(dir / "root-only.conf", dir / "new" / "Gembroke.ini");
                giveToNobody(dir / "new" / "Gembroke.ini");
            },
            "ERROR: Cannot read the configuration file: '@DIR@/new/Gembroke.ini' " + LinkOfAnotherUser),
        // Nor in that user's own folder, when it leads to a file of root's:
        // root would give that user root's file, or overwrite it.
        targetRefused(
            "UsersLinkToARootOnlyFileAsTarget", Runs::AsRoot,
            [](const fs::path& dir) {
                readyToConvert(dir);
                rootOnlyFile(dir / "root-only.conf", "secret=1\n");
                // Now the link and its folder have the same owner. A rule that compared only those
                // two would follow the link, so the owner of the file behind it has to count too.
                giveToNobody(dir / "new");
                nobodysLink(dir / "root-only.conf", dir / "new" / "Gembroke.ini");
            },
            "ERROR: Cannot read the configuration file: '@DIR@/new/Gembroke.ini' " + LinkOfAnotherUser),
        inputRefused(
            "UsersLinkToARootOnlyFileAsInput", Runs::AsRoot,
            [](const fs::path& dir) {
                readyToConvert(dir);
                // The file holds a valid configuration that would convert if it were read. The
                // link is thus the only reason for the refusal.
                rootOnlyFile(dir / "root-only.ini", earlierInput());
                giveToNobody(dir / "old");
                nobodysLink(dir / "root-only.ini", dir / "old" / "Gembroke.ini");
            },
            "ERROR: Cannot read the configuration file: '@DIR@/old/Gembroke.ini' " + LinkOfAnotherUser),
        // A user's link to a file of that user's own leads nowhere the user
        // could not write anyway: root follows it.
        {.name = "UsersLinkToTheirOwnFileIsFollowed",
         .runs = Runs::AsRoot,
         .prepare =
             [](const fs::path& dir) {
                 readyToConvert(dir);
                 fs::create_directory(dir / "elsewhere");
                 // Moving the target keeps its content and frees its name for the link. The folder
                 // elsewhere must exist by then, as rename does not make it.
                 fs::rename(dir / "new" / "Gembroke.ini", dir / "elsewhere" / "Gembroke.ini");
                 giveToNobody(dir / "elsewhere" / "Gembroke.ini");
                 giveToNobody(dir / "new");
                 // Link, folder and file all belong to nobody now, which is the case root may
                 // follow. The run writes through the link, so written lists the target under both
                 // of its paths.
                 nobodysLink(dir / "elsewhere" / "Gembroke.ini", dir / "new" / "Gembroke.ini");
             },
         .args = From21,
         .output = Versions21 + BackupMade + Wrote + resultCode(0),
         .written = {"new/Gembroke.ini", "new/Gembroke_2_1.ini", "elsewhere/Gembroke.ini"},
         .check =
             [](const fs::path& dir) {
                 // is_symlink looks at the link itself. The check would fail if the run had put a
                 // plain file in the link's place instead of changing the file behind it.
                 EXPECT_TRUE(fs::is_symlink(dir / "new" / "Gembroke.ini"));
                 expectOwner(dir / "elsewhere" / "Gembroke.ini", Nobody, NoGroup);
                 // Read by its real path, to show that the converted values arrived in the file
                 // the link leads to.
                 expectValues(dir / "elsewhere" / "Gembroke.ini", "setting", {{"nXWidthWnd", "1280"}});
             }},
    };
    return all;
}
// The rows of both tables are limited to Runs::AsRoot, because giving files to another user takes
// root's rights.
INSTANTIATE_TEST_SUITE_P(LinksAndOwnership, Robustness,
                         testing::ValuesIn(joined(rootConverting(), linksOfAnotherUser())), caseName);

}  // namespace
}  // namespace gembroke::test
