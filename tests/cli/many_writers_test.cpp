// Many writers of one file at once, through the program as users run it: runs of set side by
// side, and (in the edit scenes) a rekey, a set or a second edit while an editor is open. No run
// reports a change that is not in the file, and no change is undone by another.
#include "cipher/envelope.h"
#include "container/protected_file.h"
#include "program_scene.h"
#include "run_program.h"
#include "sealed_file.h"
#include "temp_dir.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace cryptbf {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::WriteBytes;

const std::string Password = "fleet-password";

// A folder with a password file and a protected a.Key, where the program runs with a key store
// of its own.
class Scene {
public:
    explicit Scene(const std::string& text) {
        test::WriteSceneMachineId(m_dir.Path());
        WriteBytes(m_dir.Path() / "pw", Password + "\n");
        WriteBytes(m_dir.Path() / "a.Key", test::Sealed(text, Password));
    }

    test::ProgramRun Run(const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& more = {}) const {
        auto environment = test::SceneEnvironment(m_dir.Path());
        for (const auto& [name, value] : more) {
            environment[name] = value;
        }
        return test::RunProgram(CRYPTBF_PROGRAM, args, "", environment, m_dir.Path());
    }

    // The text of a.Key opened with key; fails the test when key does not open it.
    std::string Text(const std::string& key = Password) const {
        const std::string file = ReadBytes(m_dir.Path() / "a.Key");
        std::string body;
        EXPECT_TRUE(StripSignature(file, body));
        std::string text;
        EXPECT_TRUE(DecryptText(body, key, text)) << "the key does not open a.Key";
        return text;
    }

    const fs::path& Path() const { return m_dir.Path(); }

    // Starts `edit a.Key` with the scripted person as its editor (tag tells one edit from
    // another), who is to save edited; returns once the editor has the copy.
    std::thread StartEdit(const std::string& tag, const std::string& edited,
                          test::ProgramRun& result) const {
        WriteBytes(m_dir.Path() / ("edited" + tag + ".txt"), edited);
        std::thread edit([this, tag, &result] {
            result = Run({"edit", "--password-file", "pw", "a.Key"},
                         {{"EDITOR", ScriptedEditor()}, {"VISUAL", ""}, {"EDIT_TAG", tag}});
        });
        for (int waited = 0; !fs::exists(m_dir.Path() / ("started" + tag)); ++waited) {
            if (waited > 600) {
                ADD_FAILURE() << "the editor did not start";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return edit;
    }
    // The scripted person of that edit saves the text and ends.
    void Save(const std::string& tag) const { WriteBytes(m_dir.Path() / ("go" + tag), ""); }

private:
    // The editor setting for the scripted person, installed in the folder.
    std::string ScriptedEditor() const {
#ifdef _WIN32
        const fs::path editor = m_dir.Path() / "scripted.exe";
        if (!fs::exists(editor)) {
            fs::copy_file(CRYPTBF_SCRIPTED_EDITOR, editor);
        }
        return ".\\scripted.exe";
#else
        const fs::path editor = m_dir.Path() / "scripted.sh";
        if (!fs::exists(editor)) {
            WriteBytes(editor, "#!/bin/sh\n"
                               ": > \"started$EDIT_TAG\"\n"
                               "while [ ! -e \"go$EDIT_TAG\" ]; do sleep 0.05; done\n"
                               "cat \"edited$EDIT_TAG.txt\" > \"$1\"\n");
            fs::permissions(editor, fs::perms::owner_all);
        }
        return "./scripted.sh";
#endif
    }

public:
private:
    test::TempDir m_dir;
};

// Each run of set adds a key of its own to one file, all at once: each says it did, and each key
// is there.
TEST(ManyWriters, SetsSideBySideKeepEveryValue) {
    for (const int runs : {20, 50}) {
        SCOPED_TRACE(std::to_string(runs) + " runs");
        const Scene scene("[main]\r\nserver=10.0.0.1\r\n");
        std::vector<test::ProgramRun> results(static_cast<std::size_t>(runs));
        std::vector<std::thread> threads;
        for (int run = 0; run < runs; ++run) {
            threads.emplace_back([&, run] {
                results[static_cast<std::size_t>(run)] =
                    scene.Run({"set", "--password-file", "pw", "--value-env", "VALUE", "a.Key",
                               "main", "k" + std::to_string(run)},
                              {{"VALUE", "v" + std::to_string(run)}});
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
        const std::string text = scene.Text();
        EXPECT_NE(text.find("server=10.0.0.1\r\n"), std::string::npos);
        for (int run = 0; run < runs; ++run) {
            const auto& result = results[static_cast<std::size_t>(run)];
            const std::string key = "k" + std::to_string(run);
            EXPECT_EQ(result.status, 0) << key << ": " << result.err;
            EXPECT_NE(text.find("\r\n" + key + "=v" + std::to_string(run) + "\r\n"),
                      std::string::npos)
                << key << " is missing";
        }
    }
}

// Where an edit says it kept the edited text ("... kept, unprotected, in PATH"), removed with its
// folder once read; empty when it says no such thing.
std::string TakeKeptText(const std::string& err) {
    const std::string marker = "unprotected, in ";
    const auto at = err.find(marker);
    if (at == std::string::npos) {
        return {};
    }
    const auto end = err.find_first_of("\r\n", at);
    const std::string path = err.substr(at + marker.size(), end - at - marker.size());
    const fs::path kept(std::u8string(path.begin(), path.end()));
    const std::string text = ReadBytes(kept);
    fs::remove_all(kept.parent_path());
    return text;
}

const std::string Original = "; terminal\r\n[main]\r\nserver=10.0.0.1\r\nport=3050\r\n";
// What the person at the editor makes of it: another port.
const std::string PortChanged = "; terminal\r\n[main]\r\nserver=10.0.0.1\r\nport=3051\r\n";

// A password rotated while the file was open in the editor stays rotated: the edit, whose keys no
// longer open the file, seals nothing and keeps the user's text for them.
TEST(ManyWriters, AnEditNeverUndoesARekeyMadeWhileTheEditorWasOpen) {
    const Scene scene(Original);
    WriteBytes(scene.Path() / "pw2", "rotated-password\n");
    test::ProgramRun edit;
    std::thread editing = scene.StartEdit("", PortChanged, edit);
    const auto rekey =
        scene.Run({"rekey", "--old-password-file", "pw", "--password-file", "pw2", "a.Key"});
    EXPECT_EQ(rekey.status, 0) << rekey.err;
    scene.Save("");
    editing.join();

    EXPECT_EQ(edit.status, 1) << edit.out << edit.err;
    EXPECT_NE(edit.err.find("no key known here opens it now; nothing is sealed"), std::string::npos)
        << edit.err;
    EXPECT_EQ(TakeKeptText(edit.err), PortChanged);
    EXPECT_EQ(scene.Text("rotated-password"), Original);
}

// A change made while the editor was open (by set, or by another edit that ended first) and the
// user's own change both end up in the file, sealed under the key that opens it.
TEST(ManyWriters, AnEditMergesWhatChangedWhileTheEditorWasOpen) {
    const Scene scene(Original);
    test::ProgramRun edit;
    std::thread editing = scene.StartEdit("", PortChanged, edit);
    const auto set = scene.Run(
        {"set", "--password-file", "pw", "--value-env", "VALUE", "a.Key", "main", "timeout"},
        {{"VALUE", "30"}});
    EXPECT_EQ(set.status, 0) << set.err;
    test::ProgramRun second;
    std::thread secondEditing = scene.StartEdit(
        "2", "; terminal\r\n[main]\r\nserver=10.0.0.9\r\nport=3050\r\ntimeout=30\r\n", second);
    scene.Save("2");
    secondEditing.join();
    EXPECT_EQ(second.status, 0) << second.err;
    scene.Save("");
    editing.join();

    EXPECT_EQ(edit.status, 0) << edit.err;
    EXPECT_NE(edit.err.find("was changed while the editor was open; your changes are merged"),
              std::string::npos)
        << edit.err;
    EXPECT_EQ(scene.Text(),
              "; terminal\r\n[main]\r\nserver=10.0.0.9\r\nport=3051\r\ntimeout=30\r\n");
}

// The same value changed two ways: the edit seals nothing, keeps the user's text and says which
// value conflicts; the change made meanwhile stays.
TEST(ManyWriters, AnEditThatConflictsSealsNothingAndKeepsTheCopy) {
    const Scene scene(Original);
    test::ProgramRun edit;
    std::thread editing = scene.StartEdit("", PortChanged, edit);
    const auto set =
        scene.Run({"set", "--password-file", "pw", "--value-env", "VALUE", "a.Key", "main", "port"},
                  {{"VALUE", "4000"}});
    EXPECT_EQ(set.status, 0) << set.err;
    scene.Save("");
    editing.join();

    EXPECT_EQ(edit.status, 1) << edit.out << edit.err;
    EXPECT_NE(edit.err.find("conflict with those at [main] port; nothing is sealed"),
              std::string::npos)
        << edit.err;
    EXPECT_EQ(TakeKeptText(edit.err), PortChanged);
    EXPECT_EQ(scene.Text(), "; terminal\r\n[main]\r\nserver=10.0.0.1\r\nport=4000\r\n");
}

} // namespace
} // namespace cryptbf
