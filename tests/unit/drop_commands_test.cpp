/*
 * Tests of the Computer window's commands for dropped files, picked files and the stored folder
 * list, run through a fake app with the Computer window open. Drags and drops arrive as window
 * events; the app answers them by evaluating guarded script calls in the window, which the fake
 * records. Page commands are invoked by name with JSON arguments and checked for their resolved or
 * rejected answers. A drop remembers a set of paths that later read and add commands must come
 * from, and a new drop or a file pick replaces that set. The folder list lives in a file under the
 * scratch data folder, and refusal texts follow the locale at the moment of each call.
 */
#include "computer/computer_window.h"
#include "computer/dropped_paths.h"
#include "computer/folders_file.h"
#include "support/computer_app.h"
#include "support/invoke_call.h"
#include "support/scratch_folder.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace {

namespace fs = std::filesystem;
using fake::invoke;
using fake::rejected;
using fake::resolved;
using nlohmann::json;
using nlohmann::ordered_json;
using Paths = std::vector<fs::path>;

// Refusal texts for a whole drive, compared word for word.
constexpr const char* whole_drive_english = "A whole drive is too much. Please pick a project folder.";
constexpr const char* whole_drive_german =
    "Ein ganzes Laufwerk ist zu viel. Bitte einen Projektordner wählen.";

// The Computer window on its page, with its files in a scratch folder and the folder list in a data folder
// of its own, in English.
class DropCommands : public testing::Test {
protected:
    void SetUp() override {
        // The folder list file is placed under XDG_DATA_HOME, so pointing it into the scratch
        // folder keeps each test's list to itself.
        setenv("XDG_DATA_HOME", (scratch.path() / "data").c_str(), 1);
        speak(std::nullopt);
        app = fake::make_computer_app();
        fake::add_computer_window(*app);
    }

    // The user's language: "de_DE.UTF-8" for German, none for English.
    static void speak(std::optional<const char*> locale) {
        // These variables take precedence over LANG when the language is looked up, so clearing
        // them leaves LANG alone to decide.
        unsetenv("LANGUAGE");
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
        setenv("LANG", locale.value_or("en_US.UTF-8"), 1);
    }

    fake::FakeWindow& computer() { return *app->fake_window("computer"); }
    fake::FakeDialogs& dialogs() { return *app->fake_dialogs(); }

    // Files and folders go under files in the scratch folder, apart from the data folder holding
    // the list.
    fs::path file(const fs::path& name, std::string_view contents = "x") const {
        return scratch.write("files" / name, contents);
    }
    fs::path folder(const fs::path& name) const {
        const auto path = scratch.path() / "files" / name;
        fs::create_directories(path);
        return path;
    }

    void drop(const Paths& paths) {
        // A drop reaches the app as a window event on the Computer window, not as a command from
        // the page.
        app->send_window_event("computer", webshell::WindowEvent::file_drop(paths));
    }

    std::shared_ptr<fake::CallRecord> read(const fs::path& path) {
        return invoke(*app, "computer", "computer_read_dropped", json{{"path", path.string()}});
    }
    std::shared_ptr<fake::CallRecord> add_dropped(const fs::path& path) {
        return invoke(*app, "computer", "computer_add_dropped_folder", json{{"path", path.string()}});
    }

    // Restores the five variables when the fixture ends; declared first, it is destroyed after the
    // app and the scratch folder.
    test_support::SavedEnvironment environment{"XDG_DATA_HOME", "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    test_support::ScratchFolder scratch{"drop-commands"};
    std::unique_ptr<fake::FakeApp> app;
};

TEST_F(DropCommands, ADragOfFiftyShowsFiftyAndItsDropHandsOnForty) {
    Paths paths;
    for (int index = 0; index < 50; ++index) {
        paths.push_back(file("f" + std::to_string(index) + ".txt"));
    }
    // Entering reports all 50 paths to the page as a count, while the drop itself hands on only
    // the first 40.
    app->send_window_event("computer", webshell::WindowEvent::drag_entered(paths));
    app->send_window_event("computer", webshell::WindowEvent(webshell::WindowEventKind::drag_left));
    drop(paths);
    ASSERT_EQ(computer().calls.size(), 3u);
    EXPECT_EQ(computer().calls[0], "eval window.__kmrDrag&&window.__kmrDrag(true,50)");
    EXPECT_EQ(computer().calls[1], "eval window.__kmrDrag&&window.__kmrDrag(false,0)");
    const std::string prefix =
        "eval window.__kmrDrag&&window.__kmrDrag(false,0);window.__kmrDrop&&window.__kmrDrop(";
    const std::string& dropped = computer().calls[2];
    ASSERT_TRUE(dropped.starts_with(prefix) && dropped.ends_with(")")) << dropped;
    // Strips the prefix and the closing parenthesis to leave the JSON array passed to the drop
    // hook.
    const auto items = json::parse(dropped.substr(prefix.size(), dropped.size() - prefix.size() - 1));
    ASSERT_EQ(items.size(), 40u);
    EXPECT_EQ(items[39]["name"], "f39.txt");
    // paths[39] is the last of the 40 kept and can be read; paths[40] was never remembered.
    EXPECT_EQ(resolved(*read(paths[39])), (ordered_json{{"kind", "text"}, {"data", "x"}}));
    EXPECT_EQ(rejected(*read(paths[40])), "not dropped");
}

TEST_F(DropCommands, ADropWithoutAnyReadablePathStillReachesThePageAndReplacesTheOldOne) {
    const auto earlier = file("earlier.txt");
    drop({earlier});
    const Paths gone = {scratch.path() / "gone"};
    computer().calls.clear();
    // A single missing path gives an empty item list, yet the page is still told of the drop.
    drop(gone);
    EXPECT_EQ(computer().calls, std::vector<std::string>{"eval window.__kmrDrag&&window.__kmrDrag(false,0);"
                                                         "window.__kmrDrop&&window.__kmrDrop([])"});
    // The new drop replaced the old set, and the missing path is remembered without an item, so
    // reading it reports the system's error text rather than not dropped.
    EXPECT_EQ(rejected(*read(earlier)), "not dropped");
    EXPECT_EQ(rejected(*read(gone[0])), "No such file or directory");
}

TEST_F(DropCommands, ReadingAnswersOnlyForTheLatestDropAndOnlyFiles) {
    const auto first = file("first.txt", "one");
    const auto sub = folder("sub");
    drop({first, sub});
    EXPECT_EQ(resolved(*read(first)), (ordered_json{{"kind", "text"}, {"data", "one"}}));
    // A dropped folder is remembered but is not read as a file.
    EXPECT_EQ(rejected(*read(sub)), "not a file");
    EXPECT_EQ(rejected(*read(file("never-dropped.txt"))), "not dropped");
    drop({file("second.txt")});
    // The second drop forgets the first file.
    EXPECT_EQ(rejected(*read(first)), "not dropped");
}

TEST_F(DropCommands, ADroppedFolderIsAddedByItsTargetAndAnythingElseIsNotAFolder) {
    const auto project = folder("project");
    const auto link = scratch.path() / "files" / "link-to-project";
    // Only the link is dropped, so the folder's own path later counts as not dropped.
    fs::create_directory_symlink(project, link);
    const auto plain = file("plain.txt");
    const auto gone = scratch.path() / "gone";
    drop({link, plain, gone});
    const auto target = fs::canonical(project).string();
    // Adding stores the canonical target of the link, not the link's path.
    EXPECT_EQ(resolved(*add_dropped(link)), target);
    EXPECT_EQ(kestmor::load_folders(), std::vector<std::string>{target});
    EXPECT_EQ(rejected(*add_dropped(plain)), "not a folder");
    // A missing path is refused as not a folder too.
    EXPECT_EQ(rejected(*add_dropped(gone)), "not a folder");
    EXPECT_EQ(rejected(*add_dropped(project)), "not dropped");
}

// Reading a dropped file and saving the folder list (a write and two flushes to disk) are kept off the UI
// thread; the saves still land in the order in which the page asked for them.
TEST_F(DropCommands, FilesAreReadAndTheListSavedAwayFromTheUiThreadInOrder) {
    const auto text = file("notes.txt", "hello");
    const auto project = folder("project");
    drop({text, project});
    const auto read_record = read(text);
    EXPECT_EQ(resolved(*read_record), (ordered_json{{"kind", "text"}, {"data", "hello"}}));
    // answered_on_main_thread is false when the reply came from another thread.
    EXPECT_FALSE(read_record->answered_on_main_thread);
    const auto added = add_dropped(project);
    EXPECT_EQ(resolved(*added), fs::canonical(project).string());
    EXPECT_FALSE(added->answered_on_main_thread);
    const auto removed =
        invoke(*app, "computer", "computer_remove_folder", json{{"folder", fs::canonical(project).string()}});
    EXPECT_EQ(resolved(*removed), nullptr);
    EXPECT_FALSE(removed->answered_on_main_thread);

    // An add and a removal asked for one right after the other, before either has answered: the removal
    // comes last, whichever thread is free first.
    for (int round = 0; round < 20; ++round) {
        std::atomic<int> answers = 0;
        for (const auto& [command, args] :
             {std::pair("computer_add_dropped_folder", json{{"path", project.string()}}),
              std::pair("computer_remove_folder", json{{"folder", fs::canonical(project).string()}})}) {
            webshell::Invocation call{
                .command = command,
                .window = app->window("computer"),
                .args = args,
                .reply = webshell::InvokeReply([&answers](webshell::InvokeResult) { ++answers; })};
            ASSERT_TRUE(kestmor::invoke_dispatcher(*app, call));
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Pumping lets steps that must run on the main thread go ahead; the ten-second deadline
        // stops a hang from blocking the test.
        while (answers < 2 && std::chrono::steady_clock::now() < deadline) {
            app->pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(answers, 2);
        // Twenty rounds give the two commands many chances to finish in either order; an empty
        // list each time shows the removal was applied after the add.
        EXPECT_EQ(kestmor::load_folders(), std::vector<std::string>{}) << round;
    }
}

TEST_F(DropCommands, ADroppedWholeDriveIsRefusedInTheLanguageOfTheMoment) {
    drop({"/"});
    // The message is chosen per call: changing the locale between two calls changes the text.
    EXPECT_EQ(rejected(*add_dropped("/")), whole_drive_english);
    speak("de_DE.UTF-8");
    EXPECT_EQ(rejected(*add_dropped("/")), whole_drive_german);
    // Holds when there is no list path or no file at it, that is, when nothing was saved.
    EXPECT_FALSE(kestmor::folders_file_path() && fs::exists(*kestmor::folders_file_path()));
}

TEST_F(DropCommands, PickedFilesReplaceTheDropAndComeBackAsItems) {
    const auto dropped = file("dropped.txt");
    drop({dropped});
    const auto picked = file("picked.png", "png");
    // The relative path is left out of the answer, which lists only the picked file.
    dialogs().answers.push_back(Paths{picked, "relative/not-local.txt"});
    const auto items = resolved(*invoke(*app, "computer", "computer_pick_files"));
    // Size 3 is the byte count of the file's contents, and image is true from its extension.
    EXPECT_EQ(items.dump(), R"([{"path":")" + picked.string() +
                                R"(","name":"picked.png","dir":false,"size":3,"image":true}])");
    ASSERT_EQ(dialogs().shown.size(), 1u);
    EXPECT_EQ(dialogs().shown[0].kind, webshell::PickerKind::several_files);
    EXPECT_EQ(dialogs().shown[0].parent_label, "computer");
    EXPECT_TRUE(dialogs().shown[0].on_main_thread);
    // The picked file now counts as dropped and is read as a picture because of its name.
    EXPECT_EQ(resolved(*read(picked)),
              (ordered_json{{"kind", "image"}, {"data", "data:image/png;base64,cG5n"}}));
    EXPECT_EQ(rejected(*read(dropped)), "not dropped");
}

TEST_F(DropCommands, ACancelledPickAnswersNoItemsAndKeepsTheDrop) {
    const auto dropped = file("dropped.txt", "still here");
    drop({dropped});
    dialogs().answers.push_back(std::nullopt);
    // A cancelled pick answers an empty array and leaves the earlier drop in place.
    EXPECT_EQ(resolved(*invoke(*app, "computer", "computer_pick_files")), ordered_json::array());
    EXPECT_EQ(resolved(*read(dropped)), (ordered_json{{"kind", "text"}, {"data", "still here"}}));
}

TEST_F(DropCommands, APickedFolderIsStoredAndACancelledPickAnswersNull) {
    const auto project = folder("project");
    dialogs().answers.push_back(Paths{project});
    dialogs().answers.push_back(std::nullopt);
    // Three queued answers, a folder, a cancel and an empty choice; the last two both answer null.
    dialogs().answers.push_back(Paths{});
    EXPECT_EQ(resolved(*invoke(*app, "computer", "computer_add_folder")), fs::canonical(project).string());
    EXPECT_EQ(dialogs().shown.at(0).kind, webshell::PickerKind::single_folder);
    EXPECT_EQ(dialogs().shown.at(0).parent_label, "computer");
    EXPECT_EQ(resolved(*invoke(*app, "computer", "computer_add_folder")), nullptr);
    EXPECT_EQ(resolved(*invoke(*app, "computer", "computer_add_folder")), nullptr);
    // Only the first call saved anything.
    EXPECT_EQ(kestmor::load_folders(), std::vector<std::string>{fs::canonical(project).string()});
    dialogs().answers.push_back(Paths{"/"});
    speak("de_DE.UTF-8");
    // A picked whole drive is refused like a dropped one, in the locale of the call.
    EXPECT_EQ(rejected(*invoke(*app, "computer", "computer_add_folder")), whole_drive_german);
}

TEST_F(DropCommands, AnOpenPickerHoldsNoThread) {
    // More open pickers than the runtime has threads: a pick that waited on a runtime thread would leave
    // none for the task below.
    std::vector<std::shared_ptr<fake::CallRecord>> picks;
    std::vector<std::thread> callers;
    // Each pick is dispatched like a page call, and its reply is stored into its own record under
    // a lock, since it may arrive on another thread.
    for (const char* command : {"computer_pick_files", "computer_add_folder", "computer_pick_files"}) {
        auto record = std::make_shared<fake::CallRecord>();
        webshell::Invocation call{
            .command = command,
            .window = app->window("computer"),
            .args = json::object(),
            .reply = webshell::InvokeReply([record](webshell::InvokeResult result) {
                std::lock_guard lock(record->mutex);
                record->answer = std::move(result);
                record->answered.notify_all();
            }),
        };
        ASSERT_TRUE(kestmor::invoke_dispatcher(*app, call));
        picks.push_back(record);
    }
    const auto shown_by = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Pumping runs each picker's request to show itself on the main thread; five seconds bounds
    // the wait.
    while (dialogs().held.size() < 3 && std::chrono::steady_clock::now() < shown_by) {
        app->pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(dialogs().held.size(), 3u) << "every picker is shown while the others are open";
    auto ran = std::make_shared<std::promise<void>>();
    // If the open pickers held runtime threads, this task would not start within the five seconds.
    app->runtime().spawn([ran] { ran->set_value(); });
    EXPECT_EQ(ran->get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    // The user closes them in another order.
    dialogs().held[2].answer(std::nullopt);
    dialogs().held[1].answer(std::nullopt);
    dialogs().held[0].answer(std::nullopt);
    for (const auto& record : picks) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Pumps and waits in short steps until the record has an answer or its deadline passes;
        // the condition variable wakes it early when the reply lands.
        for (;;) {
            app->pump();
            std::unique_lock lock(record->mutex);
            if (record->answer || std::chrono::steady_clock::now() > deadline) {
                break;
            }
            record->answered.wait_for(lock, std::chrono::milliseconds(1));
        }
    }
    // Whatever the order of closing, a cancelled file pick answers an empty array and a cancelled
    // folder pick answers null.
    EXPECT_EQ(picks[0]->answer, webshell::InvokeResult(ordered_json::array()));
    EXPECT_EQ(picks[1]->answer, webshell::InvokeResult(nullptr));
    EXPECT_EQ(picks[2]->answer, webshell::InvokeResult(ordered_json::array()));
}

TEST_F(DropCommands, OnlyAListedFolderIsOpened) {
    const auto project = folder("project");
    kestmor::save_folders({project.string(), "/elsewhere"});
    EXPECT_EQ(resolved(*invoke(*app, "computer", "computer_reveal", json{{"folder", project.string()}})),
              nullptr);
    // With a trailing slash the string differs from the listed one; the answer is still null, but
    // the single recorded call below shows the opener was not used.
    EXPECT_EQ(
        resolved(*invoke(*app, "computer", "computer_reveal", json{{"folder", project.string() + "/"}})),
        nullptr);
    // /etc is not listed, so the answer is null again with no opener call.
    EXPECT_EQ(resolved(*invoke(*app, "computer", "computer_reveal", json{{"folder", "/etc"}})), nullptr);
    EXPECT_EQ(app->fake_opener()->calls(), std::vector<std::string>{"path " + project.string()});
    // A failure of the opener is not the page's business.
    app->fake_opener()->set_failing(true);
    // The opener fails, yet the answer is null and the call is recorded, making two.
    EXPECT_EQ(resolved(*invoke(*app, "computer", "computer_reveal", json{{"folder", "/elsewhere"}})),
              nullptr);
    EXPECT_EQ(app->fake_opener()->calls().size(), 2u);
}

TEST_F(DropCommands, RefusedCallersGetNothingDone) {
    const auto project = folder("project");
    const auto notes = file("notes.txt");
    drop({project, notes});
    kestmor::save_folders({project.string()});
    auto& quick = *app->fake_window("quick");
    quick.current_url = "app://localhost/quick.html";
    struct Caller {
        const char* label;
        const char* url;
    };
    // Another of the program's windows, and the Computer window showing a page that is not the program's.
    for (const auto& [label, url] : {Caller{"quick", "app://localhost/quick.html"},
                                     Caller{"computer", "https://kestmor.test/computer.html"}}) {
        // Adds the label to any failure reported in the rest of this round.
        SCOPED_TRACE(label);
        app->fake_window(label)->current_url = url;
        const json path = {{"path", notes.string()}};
        EXPECT_EQ(rejected(*invoke(*app, label, "computer_read_dropped", path)), "not allowed");
        EXPECT_EQ(
            rejected(*invoke(*app, label, "computer_add_dropped_folder", json{{"path", project.string()}})),
            "not allowed");
        EXPECT_EQ(rejected(*invoke(*app, label, "computer_pick_files")), "not allowed");
        EXPECT_EQ(rejected(*invoke(*app, label, "computer_add_folder")), "not allowed");
        // Reveal answers null even for a refused caller, so the page learns nothing; the empty
        // opener list below shows nothing was opened.
        EXPECT_EQ(resolved(*invoke(*app, label, "computer_reveal", json{{"folder", project.string()}})),
                  nullptr);
    }
    EXPECT_TRUE(dialogs().shown.empty());
    EXPECT_TRUE(app->fake_opener()->calls().empty());
    // The list saved before the calls is unchanged.
    EXPECT_EQ(kestmor::load_folders(), std::vector<std::string>{project.string()});
}

} // namespace
