#!/usr/bin/python3
"""The window as a screen reader sees it.

Starts the real program on a private X display (Xvfb), with the
accessibility bus of a private session bus (at-spi-bus-launcher, which starts
the registry), and reads the window's accessible tree through AT-SPI
(pyatspi), as a screen reader does: the name, role and description of every
control, the list's lines and the one selected, the focus a reader follows,
and the notices and dialogs.

Usage: accessibility_test.py PROGRAM [unittest options]
Exits with 77 (skipped) when a tool it needs is not installed.
"""

import ctypes
import importlib.util
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import warnings

SKIPPED = 77
PROGRAM = None
WINDOW_CAPTION = "Qelvo文件搜索工具"
LAUNCHER_PLACES = ["/usr/libexec/at-spi-bus-launcher", "/usr/lib/at-spi2-core/at-spi-bus-launcher"]
# A safety net for a program that never answers, not a measure: every wait
# is for a condition, polled.
DEADLINE_SECONDS = 120

# What the window's controls are called, in the order of the tree: role,
# name, description. The status bar's panels, which hold changing texts,
# and the lines of lists are checked on their own.
CONTROLS = [
    ("label", "搜索位置", ""),
    ("label", "文件类型", ""),
    ("label", "关键词", ""),
    ("label", "在", ""),
    ("label", "之后修改", ""),
    ("text", "搜索位置", "输入文件夹位置如“c:\\myfile”"),
    # The button at the box's end that lists its history.
    ("push button", "搜索位置历史记录", "最近用过的20项（按↓键也可打开）"),
    ("push button", "选择搜索位置", ""),
    # On Linux the toolkit names a combo box by its text, as readers expect;
    # its label reaches them as the box's label (checked below).
    ("combo box", "*.txt", "文件类型如“*.txt”"),
    ("list", "文件类型", ""),
    ("text", "文件类型", "文件类型如“*.txt”"),
    ("text", "关键词", "输入要文档中包含的词句"),
    ("push button", "关键词历史记录", "最近用过的20项（按↓键也可打开）"),
    ("spin button", "在此日期之后修改", ""),
    ("push button", "快速搜索", ""),
    ("push button", "停止", ""),
    ("check box", "指定时间", ""),
    ("push button", "全面搜索", ""),
    ("push button", "更多条件", "排除、文件大小、修改日期之前、全字匹配、区分大小写、正则表达式、拼音、不含隐藏文件"),
    ("push button", "打开", ""),
    ("push button", "复制", ""),
    ("push button", "移动", ""),
    ("push button", "删除", ""),
    ("push button", "转到", ""),
    ("list", "结果列表", ""),
]
CONTROL_ROLES = {role for role, _, _ in CONTROLS}
# The controls that stand beside a label, with that label's name.
LABELLED = [("text", "搜索位置", "搜索位置"), ("combo box", "*.txt", "文件类型"), ("text", "关键词", "关键词"),
            ("spin button", "在此日期之后修改", "在")]

# The files of the searched tree, as bytes: a name in GBK (the program runs
# with code page 936) to show the list decodes what it reports.
GBK_NAME = "测试.txt".encode("gbk")
TREE_FILES = {b"a.txt": b"hello", b"sub/b.txt": b"bb", GBK_NAME: b"x", b"other.doc": b"not listed"}

pyatspi = None
GLib = None
# The logs of the private desktop's servers, shown when a wait fails.
SERVER_LOGS = []


def MissingTools():
    missing = [tool for tool in ("Xvfb", "dbus-daemon", "xdotool", "setpriv") if shutil.which(tool) is None]
    if Launcher() is None:
        missing.append("at-spi-bus-launcher (at-spi2-core)")
    # Found, not imported: the library binds to a bus when it starts.
    try:
        import gi

        gi.require_version("Atspi", "2.0")
        if importlib.util.find_spec("pyatspi") is None:
            raise ImportError("pyatspi")
    except (ImportError, ValueError):
        missing.append("pyatspi (python3-pyatspi)")
    return missing


def Launcher():
    return next((place for place in LAUNCHER_PLACES if os.access(place, os.X_OK)), None)


def CleanEnvironment(**settings):
    """The environment without the user's desktop, with `settings`."""
    environment = {
        name: value
        for name, value in os.environ.items()
        if not name.startswith(("DBUS_", "AT_SPI", "KOPSOU_", "XDG_", "QT_", "GTK_", "WAYLAND"))
        and name not in ("DISPLAY", "XAUTHORITY", "SESSION_MANAGER")
    }
    environment.update(settings)
    return environment


def Start(command, environment, **options):
    """Starts `command` in a session of its own; it ends with this process."""
    return subprocess.Popen(["setpriv", "--pdeathsig", "TERM", "--"] + command, env=environment,
                            start_new_session=True, **options)


def BecomeSubreaper():
    """Makes the processes our children leave behind ours to reap."""
    PR_SET_CHILD_SUBREAPER = 36
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)


def ProcessesOfSession(session):
    """The processes of `session`, ended ones not yet reaped included."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        # After ")": state, ppid, pgrp, session.
        if int(fields[3]) == session:
            found.append(int(entry))
    return found


def Reap(pid):
    try:
        return os.waitpid(pid, os.WNOHANG)[0] == pid
    except ChildProcessError:
        return False


def Stop(process):
    """Ends `process` and whatever it started in its session."""
    session = process.pid
    if process.poll() is None:
        process.terminate()
    try:
        process.wait(timeout=60)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
    # What it started and left behind (the launcher leaves the registry) is
    # ours to end and, as orphans come to this process, to reap.
    for pid in ProcessesOfSession(session):
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
    deadline = time.monotonic() + 60
    while True:
        left = [pid for pid in ProcessesOfSession(session) if not Reap(pid)]
        if not left:
            return
        if time.monotonic() > deadline:
            for pid in left:
                os.kill(pid, signal.SIGKILL)
        time.sleep(0.02)


def ReadLine(descriptor):
    text = b""
    while not text.endswith(b"\n"):
        piece = os.read(descriptor, 4096)
        if not piece:
            break
        text += piece
    os.close(descriptor)
    return text.decode().strip()


def PumpEvents():
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def WaitFor(what, condition):
    """The first true value of `condition`, polled while reports come in."""
    deadline = time.monotonic() + DEADLINE_SECONDS
    last_error = None
    while time.monotonic() < deadline:
        PumpEvents()
        try:
            value = condition()
            if value:
                return value
        except GLib.Error as error:
            # An object that went away while it was looked at.
            last_error = error
        time.sleep(0.02)
    logs = ""
    for log in SERVER_LOGS:
        with open(log, errors="replace") as text:
            logs += "\n--- %s:\n%s" % (os.path.basename(log), text.read()[-4000:])
    raise AssertionError("no %s within %d s (%s)%s" % (what, DEADLINE_SECONDS, last_error, logs))


def Walk(accessible, skip_roles=()):
    """`accessible` and everything below it, in the order of the tree; none
    below an object of `skip_roles`."""
    yield accessible
    if accessible.getRoleName() in skip_roles:
        return
    for index in range(accessible.childCount):
        child = accessible.getChildAtIndex(index)
        if child is not None:
            yield from Walk(child, skip_roles)


def States(accessible):
    return accessible.getState()


def Press(accessible, action_name="Press"):
    action = accessible.queryAction()
    names = [action.getName(index) for index in range(action.nActions)]
    if action_name not in names:
        raise AssertionError("%s %r offers %s, not %s" % (accessible.getRoleName(), accessible.name, names,
                                                           action_name))
    action.doAction(names.index(action_name))


class PrivateDesktop:
    """A session bus, an X display and an accessibility bus of our own."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="kopsou-accessibility-")
        self.processes = []
        try:
            self._Start()
        except BaseException:
            self.Close()
            raise

    def _Start(self):
        config = os.path.join(self.root, "bus.conf")
        with open(config, "w") as out:
            # A session bus with no services to start: the launcher, started
            # here, is the only one.
            out.write('<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"\n'
                      ' "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">\n'
                      "<busconfig><type>session</type><listen>unix:path=%s/bus</listen>"
                      "<auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\"/>"
                      "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy></busconfig>\n" % self.root)
        base = CleanEnvironment(HOME=self.root, GSETTINGS_BACKEND="memory")
        reader, writer = os.pipe()
        SERVER_LOGS[:] = [os.path.join(self.root, name) for name in ("bus.log", "xvfb.log", "launcher.log")]
        with open(SERVER_LOGS[0], "w") as log:
            self.processes.append(Start(["dbus-daemon", "--config-file=" + config, "--nofork", "--nopidfile",
                                         "--print-address=%d" % writer], base, pass_fds=[writer], stderr=log))
        os.close(writer)
        self.bus_address = ReadLine(reader)
        if not self.bus_address:
            raise RuntimeError("the session bus did not start")

        reader, writer = os.pipe()
        with open(SERVER_LOGS[1], "w") as log:
            # Without -noreset the server resets whenever its last client
            # leaves (the launcher, once it has published the bus), and
            # refuses whoever connects meanwhile.
            self.processes.append(Start(["Xvfb", "-displayfd", str(writer), "-screen", "0", "1024x768x24",
                                         "-nolisten", "tcp", "-noreset"], base, pass_fds=[writer], stderr=log))
        os.close(writer)
        display = ReadLine(reader)
        if not display:
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + display

        self.environment = dict(base, DBUS_SESSION_BUS_ADDRESS=self.bus_address, DISPLAY=self.display)
        with open(SERVER_LOGS[2], "w") as log:
            self.processes.append(Start([Launcher(), "--launch-immediately", "--a11y=1"], self.environment,
                                        stdout=log, stderr=log))
        self._WaitForAccessibilityBus()

        # The readers' library finds the accessibility bus through these.
        os.environ.pop("AT_SPI_BUS_ADDRESS", None)
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        os.environ["DISPLAY"] = self.display

    def _WaitForAccessibilityBus(self):
        from gi.repository import Gio

        connection = Gio.DBusConnection.new_for_address_sync(
            self.bus_address,
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)

        def Registered():
            reply = connection.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                         "NameHasOwner", GLib.Variant("(s)", ("org.a11y.Bus",)), None,
                                         Gio.DBusCallFlags.NONE, -1, None)
            return reply.unpack()[0]

        WaitFor("accessibility bus launcher", Registered)
        # Answers once the accessibility bus runs.
        connection.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None, None,
                             Gio.DBusCallFlags.NONE, -1, None)
        connection.close_sync(None)

    def Close(self):
        for process in reversed(self.processes):
            Stop(process)
        shutil.rmtree(self.root, ignore_errors=True)


class WindowAccessibilityTest(unittest.TestCase):
    desktop = None
    events = []

    @classmethod
    def setUpClass(cls):
        global pyatspi, GLib
        BecomeSubreaper()
        # pyatspi calls the library's older names, and gi's importer is
        # older than this Python.
        warnings.filterwarnings("ignore", category=DeprecationWarning)
        warnings.filterwarnings("ignore", category=ImportWarning)
        import gi

        gi.require_version("Atspi", "2.0")
        from gi.repository import GLib as glib

        GLib = glib
        cls.desktop = PrivateDesktop()
        import pyatspi as atspi

        pyatspi = atspi
        from gi.repository import Atspi

        # Every property is asked of the program when it is read, so that a
        # wait sees the program's state and not an old copy.
        Atspi.get_desktop(0).set_cache_mask(Atspi.Cache.NONE)
        # Listening before any program starts: a program learns at its start
        # which reports readers want.
        pyatspi.Registry.registerEventListener(cls._Record, "object:state-changed:focused")

    @classmethod
    def tearDownClass(cls):
        if pyatspi is not None:
            pyatspi.Registry.deregisterEventListener(cls._Record, "object:state-changed:focused")
        if cls.desktop is not None:
            cls.desktop.Close()

    @classmethod
    def _Record(cls, event):
        try:
            name = event.source.name
        except GLib.Error:
            name = None
        cls.events.append((event.type, event.detail1, name))

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="kopsou-accessibility-", dir=self.desktop.root)
        self.tree = os.path.join(self.root, "tree").encode()
        for relative, content in TREE_FILES.items():
            path = os.path.join(self.tree, relative)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as out:
                out.write(content)
        home = os.path.join(self.root, "home")
        runtime = os.path.join(self.root, "runtime")
        os.makedirs(home)
        os.makedirs(runtime, mode=0o700)
        environment = dict(self.desktop.environment, HOME=home, XDG_RUNTIME_DIR=runtime,
                           XDG_CONFIG_HOME=os.path.join(home, ".config"),
                           XDG_DATA_HOME=os.path.join(home, ".local/share"),
                           XDG_CACHE_HOME=os.path.join(home, ".cache"), KOPSOU_CODEPAGE="936",
                           QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", GIO_USE_VFS="local")
        # Under AddressSanitizer: the X keyboard library copies a counted name
        # that has no terminating NUL with strndup, which strict string checks
        # take for an overflow; every other check stays on.
        if "ASAN_OPTIONS" in environment:
            environment["ASAN_OPTIONS"] = environment["ASAN_OPTIONS"].replace("strict_string_checks=1",
                                                                              "strict_string_checks=0")
        del self.events[:]
        self.program = Start([PROGRAM], environment, cwd=home)
        self.addCleanup(shutil.rmtree, self.root, ignore_errors=True)
        self.addCleanup(Stop, self.program)
        self.application = WaitFor("the program on the accessibility bus", self._Application)
        self.window = WaitFor("the window", lambda: self.TopLevel("frame", WINDOW_CAPTION))

    def _Application(self):
        if self.program.poll() is not None:
            raise AssertionError("the program ended with status %d" % self.program.returncode)
        desktop = pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            application = desktop.getChildAtIndex(index)
            if application is not None and application.get_process_id() == self.program.pid:
                return application
        return None

    def TopLevel(self, role, name):
        """The program's window of `role` named `name`, or None."""
        for index in range(self.application.childCount):
            window = self.application.getChildAtIndex(index)
            if window is not None and window.getRoleName() == role and window.name == name:
                return window
        return None

    def Control(self, role, name, within=None):
        # Not into the views of a dialog: the file dialog's tables answer
        # for columns they hide with warnings.
        skip = ("table", "tree table", "tree", "list") if within is not None else ()
        for accessible in Walk(within or self.window, skip):
            if accessible.getRoleName() == role and accessible.name == name:
                return accessible
        raise AssertionError("no %s named %r" % (role, name))

    def ResultList(self):
        return self.Control("list", "结果列表")

    def StatusText(self):
        status_bar = next(a for a in Walk(self.window) if a.getRoleName() == "status bar")
        return [a.name for a in Walk(status_bar) if a.getRoleName() == "label" and a.name]

    def Lines(self):
        results = self.ResultList()
        return [results.getChildAtIndex(index) for index in range(results.childCount)]

    def SearchTree(self):
        """A full search of the test's tree, started as a reader does."""
        self.Control("text", "搜索位置").queryEditableText().setTextContents(self.tree.decode())
        Press(self.Control("push button", "全面搜索"))
        WaitFor("the summary", lambda: any(text.startswith("搜索完毕") for text in self.StatusText()))
        self.assertIn("搜索完毕,找到文件3个", self.StatusText()[0])

    def DisplayedPath(self, relative):
        return os.path.join(self.tree, relative).decode("gbk")

    def FocusWindow(self):
        """Gives the window the keyboard, as a window manager would."""

        def WindowId():
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.program.pid)],
                                   env=self.desktop.environment, capture_output=True, text=True)
            return found.stdout.split()[0] if found.returncode == 0 and found.stdout.split() else None

        window_id = WaitFor("the window on the display", WindowId)
        subprocess.run(["xdotool", "windowfocus", window_id], env=self.desktop.environment, check=True)
        WaitFor("the window to be active", lambda: States(self.window).contains(pyatspi.STATE_ACTIVE))

    def PressKey(self, key):
        subprocess.run(["xdotool", "key", key], env=self.desktop.environment, check=True)

    def SelectedLines(self):
        return [line.name for line in self.Lines() if States(line).contains(pyatspi.STATE_SELECTED)]

    def WaitForReaderOn(self, row):
        """Waits until `row` is the list's one selected line, focused, and the
        last focus a reader has been told of; returns its name."""
        results = self.ResultList()

        def Settled():
            line = results.getChildAtIndex(row)
            states = States(line)
            focus_reports = [name for kind, gained, name in self.events if gained == 1]
            return (states.contains(pyatspi.STATE_SELECTED) and states.contains(pyatspi.STATE_FOCUSED)
                    and focus_reports and focus_reports[-1] == line.name)

        WaitFor("line %d selected and focused" % row, Settled)
        self.assertEqual(list(results.queryTable().getSelectedRows()), [row])
        name = results.getChildAtIndex(row).name
        self.assertEqual(self.SelectedLines(), [name])
        return name

    def test_every_control_is_named_with_its_role_and_hint(self):
        self.assertEqual(self.window.getRoleName(), "frame")
        found = []
        for accessible in Walk(self.window, skip_roles=("status bar",)):
            role = accessible.getRoleName()
            if role in CONTROL_ROLES:
                found.append((role, accessible.name, accessible.description))
        self.assertEqual(found, CONTROLS)
        for accessible in Walk(self.window):
            if States(accessible).contains(pyatspi.STATE_FOCUSABLE):
                self.assertTrue(accessible.name, "a %s that takes the focus has no name" % accessible.getRoleName())
        # The groups a reader announces as the focus enters them are named too.
        groups = [(accessible.getRoleName(), accessible.name) for accessible in list(Walk(self.window))[1:]
                  if accessible.getRoleName() in ("frame", "panel", "status bar")]
        self.assertEqual(groups, [("frame", "搜索条件"), ("frame", "结果操作"), ("status bar", "状态栏")])

        for role, name, label in LABELLED:
            control = self.Control(role, name)
            labels = [relation.getTarget(index).name for relation in control.getRelationSet()
                      if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY
                      for index in range(relation.getNTargets())]
            self.assertEqual(labels, [label], "%s %r" % (role, control.name))

        type_items = [item.name for item in Walk(self.Control("list", "文件类型")) if item.getRoleName() == "list item"]
        self.assertEqual(type_items, ["*.txt", "*.doc", "*.xls", "*.ppt", "*.wps", "*.htm", "文档", "表格", "演示文稿",
                                      "图片", "音频", "视频", "压缩包", "源代码"])

    def test_the_list_reports_the_selected_line(self):
        self.FocusWindow()
        self.SearchTree()
        results = self.ResultList()
        # Readers may not keep its lines: they change with every search.
        self.assertTrue(States(results).contains(pyatspi.STATE_MANAGES_DESCENDANTS))
        expected = sorted(self.DisplayedPath(relative) for relative in (b"a.txt", b"sub/b.txt", GBK_NAME))
        names = [line.name for line in self.Lines()]
        self.assertEqual(sorted(names), expected)
        self.assertEqual({line.getRoleName() for line in self.Lines()}, {"list item"})
        self.assertEqual(self.SelectedLines(), [])

        # A reader moves to the line with the GBK name: it becomes the
        # selected line, and the window shows its details.
        row = names.index(self.DisplayedPath(GBK_NAME))
        self.Lines()[row].queryComponent().grabFocus()
        self.assertEqual(self.WaitForReaderOn(row), "%s/测试.txt" % self.tree.decode())
        WaitFor("the line's details", lambda: any(text.startswith("文件长度1，") for text in self.StatusText()))

        # The keyboard moves the selection; the reader follows.
        other = row + 1 if row + 1 < len(names) else row - 1
        self.PressKey("Down" if other > row else "Up")
        self.assertEqual(self.WaitForReaderOn(other), names[other])

        # The next search's lines replace them, none selected.
        os.remove(os.path.join(self.tree, b"a.txt"))
        Press(self.Control("push button", "全面搜索"))
        WaitFor("the second search's lines", lambda: len(self.Lines()) == 2)
        self.assertEqual(sorted(line.name for line in self.Lines()),
                         sorted(self.DisplayedPath(relative) for relative in (b"sub/b.txt", GBK_NAME)))
        self.assertEqual(self.SelectedLines(), [])

    def test_notices_and_dialogs_are_read_as_such(self):
        self.SearchTree()
        results = self.ResultList()
        row = [line.name for line in self.Lines()].index(self.DisplayedPath(GBK_NAME))
        self.assertTrue(results.queryTable().addRowSelection(row))
        WaitFor("the selected line", lambda: self.SelectedLines() == [self.DisplayedPath(GBK_NAME)])

        # 复制 asks for a target in a dialog; cancelled, it tells of the
        # failure in a notice.
        Press(self.Control("push button", "复制"))
        dialog = WaitFor("the save dialog", lambda: self.TopLevel("dialog", "另存为"))
        Press(self.Control("push button", "取消", within=dialog))
        self.ExpectNotice("复制失败")
        self.assertIsNone(self.TopLevel("dialog", "另存为"))

        # 删除 asks first, in a question read as an alert that names the
        # file; 取消 keeps it.
        for answer in ("取消", "删除"):
            Press(self.Control("push button", "删除"))
            question = WaitFor("the question", lambda: self.TopLevel("alert", "提问"))
            texts = [a.name for a in Walk(question) if a.getRoleName() == "label"]
            self.assertTrue(any("“测试.txt”" in text for text in texts), texts)
            Press(self.Control("push button", answer, within=question))
            WaitFor("the question to close", lambda: self.TopLevel("alert", "提问") is None)
            if answer == "取消":
                self.assertTrue(os.path.exists(os.path.join(self.tree, GBK_NAME)))
        # Once confirmed, it tells of its success in a notice.
        self.ExpectNotice("成功删除")
        self.assertFalse(os.path.exists(os.path.join(self.tree, GBK_NAME)))

        # The folder chooser is a dialog.
        Press(self.Control("push button", "选择搜索位置"))
        chooser = WaitFor("the folder chooser", lambda: self.TopLevel("dialog", "选择目录"))
        Press(self.Control("push button", "取消", within=chooser))
        WaitFor("the chooser to close", lambda: self.TopLevel("dialog", "选择目录") is None)

        # So is 更多条件, each of its controls named.
        Press(self.Control("push button", "更多条件"))
        criteria = WaitFor("the dialog 更多条件", lambda: self.TopLevel("dialog", "更多条件"))
        for role, name in [("text", "排除"), ("text", "文件大小至少"), ("text", "文件大小至多"),
                           ("check box", "修改日期之前"), ("spin button", "在此日期之前修改"), ("check box", "全字匹配"),
                           ("check box", "区分大小写"), ("check box", "正则表达式"), ("check box", "拼音"),
                           ("check box", "不含隐藏文件"), ("push button", "确定")]:
            self.Control(role, name, within=criteria)
        # A combo box is named by its text: the two units, bytes at first.
        units = [a for a in Walk(criteria) if a.getRoleName() == "combo box"]
        self.assertEqual([unit.name for unit in units], ["字节", "字节"])
        # Its buttons are read as one group, by name.
        groups = [(a.getRoleName(), a.name) for a in Walk(criteria)
                  if any(b.getRoleName() == "push button" and b.name == "确定" for b in Walk(a))]
        self.assertIn(("panel", "对话框按钮"), groups)
        Press(self.Control("push button", "取消", within=criteria))
        WaitFor("the dialog to close", lambda: self.TopLevel("dialog", "更多条件") is None)

    def test_the_preview_reads_its_path_count_and_hit(self):
        """The preview's labels read as what they say, the hit as the selected
        text of its text view, as the reader steps through the hits."""
        self.FocusWindow()
        tree = os.path.join(self.root, "preview")
        os.makedirs(tree)
        path = os.path.join(tree, "notes.txt")
        with open(path, "w") as out:
            out.write("one needle\ntwo\nthree Needle here\nfour needle\n")
        self.Control("text", "搜索位置").queryEditableText().setTextContents(tree)
        self.Control("text", "关键词").queryEditableText().setTextContents("needle")
        Press(self.Control("push button", "全面搜索"))
        WaitFor("the summary", lambda: any(text.startswith("搜索完毕,找到文件1个") for text in self.StatusText()))
        self.Lines()[0].queryComponent().grabFocus()
        self.WaitForReaderOn(0)

        # Space opens the preview on the line, F3 goes to the second hit.
        self.PressKey("space")
        preview = WaitFor("the preview", lambda: next(
            (window for window in (self.application.getChildAtIndex(index)
                                   for index in range(self.application.childCount))
             if window is not None and window.name == "预览"), None))
        self.PressKey("F3")

        def Labels():
            return [a.name for a in Walk(preview) if a.getRoleName() == "label"
                    and States(a).contains(pyatspi.STATE_SHOWING)]

        WaitFor("the second hit counted", lambda: "第2处，共3处" in Labels())
        labels = Labels()
        self.assertEqual(labels[:2], [path, "第2处，共3处"])
        self.assertEqual(len(labels), 3)
        self.assertTrue(labels[2].startswith("第3行"), labels[2])
        text = self.Control("text", "命中内容", within=preview).queryText()
        self.assertEqual(text.getNSelections(), 1)
        start, end = text.getSelection(0)
        self.assertEqual(text.getText(start, end), "Needle")
        self.assertEqual(text.caretOffset, start)
        # (text, start, end) of the line at the caret.
        line = text.getTextAtOffset(start, pyatspi.TEXT_BOUNDARY_LINE_START)
        self.assertEqual(line[0].strip(), "3  three Needle here")

        # Esc in the list closes it.
        self.PressKey("Escape")
        WaitFor("the preview to close", lambda: not States(preview).contains(pyatspi.STATE_SHOWING))

    def ExpectNotice(self, text):
        """Waits for the notice telling `text`, read as an alert, and closes it."""
        notice = WaitFor("the notice " + text, lambda: self.TopLevel("alert", "提示"))
        self.assertEqual([a.name for a in Walk(notice) if a.getRoleName() == "label"], [text])
        Press(self.Control("push button", "确定", within=notice))
        WaitFor("the notice to close", lambda: self.TopLevel("alert", "提示") is None)


def main():
    global PROGRAM
    # gi's importer is older than this Python.
    warnings.filterwarnings("ignore", category=ImportWarning)
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    missing = MissingTools()
    if missing:
        print("SKIPPED: the accessibility test needs " + ", ".join(missing) + " (./dev installs them)")
        sys.exit(SKIPPED)
    unittest.main(verbosity=2)


if __name__ == "__main__":
    main()
