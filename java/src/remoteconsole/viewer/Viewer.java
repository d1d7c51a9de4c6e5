package remoteconsole.viewer;

import java.awt.AWTError;
import java.awt.Dimension;
import java.awt.Graphics;
import java.awt.GraphicsEnvironment;
import java.awt.Rectangle;
import java.awt.image.BufferedImage;
import java.awt.event.InputEvent;
import java.awt.event.KeyAdapter;
import java.awt.event.KeyEvent;
import java.awt.event.MouseAdapter;
import java.awt.event.MouseEvent;
import java.awt.event.MouseWheelEvent;
import java.awt.image.DataBufferInt;
import java.io.File;
import java.io.IOException;
import java.lang.reflect.InvocationTargetException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.IntBuffer;
import java.util.ArrayList;
import java.util.List;
import java.util.Queue;
import java.util.concurrent.ConcurrentLinkedQueue;
import java.util.concurrent.locks.LockSupport;
import java.util.function.BooleanSupplier;
import javax.imageio.ImageIO;
import javax.swing.JFileChooser;
import javax.swing.JFrame;
import javax.swing.JMenu;
import javax.swing.JMenuBar;
import javax.swing.JMenuItem;
import javax.swing.JOptionPane;
import javax.swing.JPanel;
import javax.swing.SwingUtilities;
import remoteconsole.jni.ConnectionInfo;
import remoteconsole.jni.Credentials;
import remoteconsole.jni.NativeLibrary;
import remoteconsole.jni.RMConnection;
import remoteconsole.ui.RemoteVideo;

/**
 * The reference viewer. With a display it opens a window that shows the remote screen; without
 * one it runs for a number of frames or seconds, writes the screen as a PNG and prints the frame
 * rate.
 *
 * <pre>
 * Viewer HOST PORT USER [--password-env VAR] [--frames N] [--seconds S] [--png FILE] [--headless]
 *        [--record FILE] [--play FILE] [--speed N] [--one-request]
 * </pre>
 * --record writes the video stream of the run to FILE; --play shows a recording before the live
 * screen (the connection stays open for input, and the live screen comes back when the recording
 * ends), at the speed it was recorded (--speed 2 or 4 for faster) when the index that the library
 * writes beside each recording is there. In the window the Session menu does both, and pauses,
 * steps and speeds up a playback, whose position the window's title shows. The password is read
 * from the environment variable VAR (default REMOTEVIDEO_PASSWORD), so that it shows in no process
 * list. The viewer keeps as many update requests in flight as the link needs for the controller's
 * frame rate, a count the library sizes; --one-request sends the next request only once an update
 * has come back, one frame a round trip.
 *
 * <p>Exit status: 0 after a run that ended as asked, 1 when the library cannot be loaded, the
 * controller cannot be reached or refuses the login, or the connection is lost, 2 for a mistake in
 * the command line. Each mistake and failure is one line on standard error.
 */
public final class Viewer {
    /**
     * The frame buffer holds the largest screen this viewer shows: 4096 x 2160 pixels of 4 bytes
     * (35 MB), and so any screen of no more pixels, the codecs' padding of rows to 8 or 16 pixels
     * included (3840 x 2160, 2560 x 2048, 1920 x 1200 and all below). The library writes into the
     * buffer given at set-up for the whole session, whatever resolution the controller changes
     * to, so it is sized once for all of them. Of a larger screen only what fits is drawn, and the
     * library prints a line that says so.
     */
    static final int FRAME_CAPACITY = 4096 * 2160 * 4;

    static final String USAGE = "usage: Viewer HOST PORT USER [--password-env VAR] [--frames N] [--seconds S]"
            + " [--png FILE] [--headless] [--record FILE] [--play FILE] [--speed N] [--one-request] [--help] [--version]";
    private static final String HELP = USAGE + "\n"
            + "  HOST PORT USER      the management controller and the user to log in as\n"
            + "  --password-env VAR  the environment variable that holds the password (default REMOTEVIDEO_PASSWORD)\n"
            + "  --frames N          stop after N frames\n"
            + "  --seconds S         stop after S seconds\n"
            + "  --png FILE          at the end, write the remote screen to FILE\n"
            + "  --headless          no window, also where there is a display\n"
            + "  --record FILE       record the video stream of the run to FILE\n"
            + "  --play FILE         show the recording FILE first, then the live screen\n"
            + "  --speed N           play it at 1, 2 or 4 times the recorded speed (default 1)\n"
            + "  --one-request       one update request at a time (default: as many in flight as the link needs)\n"
            + "  --help              this text\n"
            + "  --version           the viewer's version, which is the library's\n"
            + "The native library comes from the jar, or from the file that -Dremotevideo.library names.";

    /**
     * The viewer's side of the library: a frame's changed blocks come in one call, and what the
     * viewer keeps of them is their union in pixels, the area to copy and repaint.
     */
    static final class Video extends RemoteVideo {
        // The union of the frame's blocks so far, on the frame pump's thread; empty when x0 >= x1.
        private int x0 = Integer.MAX_VALUE;
        private int y0 = Integer.MAX_VALUE;
        private int x1 = Integer.MIN_VALUE;
        private int y1 = Integer.MIN_VALUE;
        private boolean whole;

        Video(int frameCapacity, int cursorCapacity) {
            super(frameCapacity, cursorCapacity);
        }

        /** The frame's changed blocks, four ints each as {@link #addClipBounds} takes them. */
        public void addClipBoundsList(int[] rects, int count) {
            for (int i = 0; i < 4 * count; i += 4) {
                addClipBounds(rects[i], rects[i + 1], rects[i + 2], rects[i + 3]);
            }
        }

        /** One block: a library without the list call makes these instead. */
        @Override
        public void addClipBounds(int column, int row, int w, int h) {
            if (column < 0 || row < 0) {
                whole = true;
                return;
            }
            x0 = Math.min(x0, column * w);
            y0 = Math.min(y0, row * h);
            x1 = Math.max(x1, (column + 1) * w);
            y1 = Math.max(y1, (row + 1) * h);
        }

        @Override
        public void changeResolution(int newWidth, int newHeight) {
            super.changeResolution(newWidth, newHeight);
            whole = true;
        }

        /**
         * The pixels that changed since the last call, within the screen: the union of the blocks,
         * the whole screen after a new size or a whole-screen block, or for a stream whose frames
         * name no blocks (encoding 88), and an empty rectangle when nothing changed.
         */
        Rectangle takeChanged(boolean namesNoBlocks) {
            Rectangle screen = new Rectangle(0, 0, Math.max(0, width()), Math.max(0, height()));
            Rectangle changed = whole || namesNoBlocks ? screen
                    : x0 < x1 && y0 < y1 ? screen.intersection(new Rectangle(x0, y0, x1 - x0, y1 - y0)) : new Rectangle();
            x0 = y0 = Integer.MAX_VALUE;
            x1 = y1 = Integer.MIN_VALUE;
            whole = false;
            return changed.isEmpty() ? new Rectangle() : changed;
        }
    }

    final Video video = new Video(FRAME_CAPACITY, RemoteVideo.DEFAULT_CURSOR_CAPACITY);
    volatile BufferedImage image = new BufferedImage(1, 1, BufferedImage.TYPE_INT_BGR);
    // Where the picture holds the cursor it was given last, on the frame pump's thread.
    private Rectangle cursorShown = new Rectangle();
    private volatile JFrame frame;  // made on the Swing thread, read by the frame pump
    private JPanel panel;
    // The recording being shown, and the last one shown ("Play from start" loads it again once it has ended).
    private volatile Playback playback;
    private volatile String lastPlayed;
    private volatile int speed = 1;
    private String shownTitle = "";
    // Work for the frame pump's thread between two runImage calls: playback and capture change
    // state that runImage reads, and a playback file must not be closed while runImage reads it.
    private final Queue<Runnable> pumpTasks = new ConcurrentLinkedQueue<>();
    /**
     * How long the end of a run may wait for the controller (the last frame of a recording, a
     * runImage in flight) before the watchdog ends the session with destory, which makes a waiting
     * runImage return at once.
     */
    static final long STOP_GRACE_NANOS = 500_000_000L;
    // The run is to end (frames or seconds reached, the window closed), and since when.
    private volatile boolean stopping;
    private volatile long stopAsked;
    // The watchdog ended the session: nothing more is asked of the controller.
    private volatile boolean cutOff;
    private volatile boolean finished;

    /** A mistake in the command line, told in one line. */
    static final class UsageException extends Exception {
        UsageException(String message) {
            super(message);
        }
    }

    /** The command line. */
    static final class Options {
        String host;
        int port;
        String user;
        String passwordVar = "REMOTEVIDEO_PASSWORD";
        int frames;
        double seconds;
        String png;
        boolean headless = GraphicsEnvironment.isHeadless();
        String record;
        String play;
        int speed = 1;
        boolean oneRequest;
        boolean help;
        boolean version;

        static Options parse(String[] args) throws UsageException {
            Options o = new Options();
            List<String> positional = new ArrayList<>();
            for (int i = 0; i < args.length; i++) {
                String a = args[i];
                if (!a.startsWith("--") && !a.equals("-h")) {
                    positional.add(a);
                    continue;
                }
                switch (a) {
                    case "--help", "-h" -> o.help = true;
                    case "--version" -> o.version = true;
                    case "--headless" -> o.headless = true;
                    case "--password-env" -> o.passwordVar = value(args, ++i, a);
                    case "--frames" -> o.frames = positive(value(args, ++i, a), a);
                    case "--seconds" -> o.seconds = seconds(value(args, ++i, a));
                    case "--png" -> o.png = value(args, ++i, a);
                    case "--record" -> o.record = value(args, ++i, a);
                    case "--play" -> o.play = value(args, ++i, a);
                    case "--speed" -> o.speed = speed(value(args, ++i, a));
                    case "--one-request" -> o.oneRequest = true;
                    default -> throw new UsageException("unknown option " + a + " (--help lists the options)");
                }
            }
            if (o.help || o.version) {
                return o;
            }
            if (positional.size() < 3) {
                throw new UsageException(USAGE);
            }
            if (positional.size() > 3) {
                throw new UsageException("unexpected argument " + positional.get(3) + " (--help lists the options)");
            }
            o.host = positional.get(0);
            o.port = port(positional.get(1));
            o.user = positional.get(2);
            if (o.play != null) {
                checkRecording(o.play);
            }
            if (o.png != null) {
                checkFolder(o.png, "--png");
            }
            return o;
        }

        /** A recording to play is a file of one record at least (24 bytes), or the mistake. */
        private static void checkRecording(String path) throws UsageException {
            File f = new File(path);
            if (f.isDirectory()) {
                throw new UsageException("--play: " + path + " is a directory, not a recording");
            }
            if (!f.isFile()) {
                throw new UsageException("--play: no such file: " + path);
            }
            if (!f.canRead()) {
                throw new UsageException("--play: " + path + " cannot be read");
            }
            long size = f.length();
            if (size == 0) {
                throw new UsageException("--play: " + path + " is empty: no record to play");
            }
            if (size < Playback.RECORD_HEADER) {
                throw new UsageException("--play: " + path + " holds " + size + " bytes, fewer than one record ("
                        + Playback.RECORD_HEADER + " at least)");
            }
        }

        /** The folder a file is to be written in is there, or the mistake. */
        private static void checkFolder(String path, String option) throws UsageException {
            File parent = new File(path).getAbsoluteFile().getParentFile();
            if (parent != null && !parent.isDirectory()) {
                throw new UsageException(option + ": the folder " + parent + " does not exist");
            }
        }

        private static String value(String[] args, int i, String option) throws UsageException {
            if (i >= args.length || args[i].startsWith("--")) {
                throw new UsageException(option + " needs a value");
            }
            return args[i];
        }

        private static int positive(String text, String option) throws UsageException {
            try {
                int n = Integer.parseInt(text);
                if (n > 0) {
                    return n;
                }
            } catch (NumberFormatException e) {
                // told below
            }
            throw new UsageException(option + " takes a whole number above 0, not \"" + text + "\"");
        }

        private static double seconds(String text) throws UsageException {
            try {
                double s = Double.parseDouble(text);
                if (s > 0 && !Double.isInfinite(s)) {
                    return s;
                }
            } catch (NumberFormatException e) {
                // told below
            }
            throw new UsageException("--seconds takes a number of seconds above 0, not \"" + text + "\"");
        }

        private static int speed(String text) throws UsageException {
            for (int s : Playback.SPEEDS) {
                if (text.equals(Integer.toString(s))) {
                    return s;
                }
            }
            throw new UsageException("--speed takes 1, 2 or 4, not \"" + text + "\"");
        }

        private static int port(String text) throws UsageException {
            try {
                int p = Integer.parseInt(text);
                if (p >= 1 && p <= 65535) {
                    return p;
                }
            } catch (NumberFormatException e) {
                // told below
            }
            throw new UsageException("PORT is a number from 1 to 65535, not \"" + text + "\"");
        }
    }

    /** The whole frame buffer copied into the picture, with the cursor laid over it. */
    BufferedImage snapshot() {
        return snapshot(null);
    }

    /**
     * Copies the frame buffer into the picture, its 4-byte pixels read big-endian as 0x00BBGGRR: all
     * of it when {@code changed} is null or the size is new, else the band of rows that
     * {@code changed} and the cursor drawn last cover. Then lays the cursor over it. Leaves in
     * {@code changed} (when given) the area of the picture that now differs, the cursor's old and new
     * places included.
     */
    BufferedImage snapshot(Rectangle changed) {
        int w = video.width();
        int h = video.height();
        if (w <= 0 || h <= 0) {
            return image;
        }
        BufferedImage out = image;
        Rectangle area = changed != null ? union(changed, cursorShown) : new Rectangle(0, 0, w, h);
        if (out.getWidth() != w || out.getHeight() != h) {
            out = new BufferedImage(w, h, BufferedImage.TYPE_INT_BGR);
            area = new Rectangle(0, 0, w, h);
        }
        area = area.intersection(new Rectangle(0, 0, w, h));
        int[] pixels = ((DataBufferInt) out.getRaster().getDataBuffer()).getData();
        int strideInts = video.rowStride() / 4;
        IntBuffer source = video.frameBuffer.duplicate().asIntBuffer();
        if ((long) strideInts * (h - 1) + w > source.capacity()) {
            return out;
        }
        for (int row = area.y; row < area.y + area.height; row++) {
            source.position(row * strideInts);
            source.get(pixels, row * w, w);
        }
        // The Hermon decoder composes no cursor: its stream carries the cursor in the picture.
        Rectangle cursor = video.getPlatVer() != 89 ? drawCursor(pixels, w, h, video.cursorBuffer) : new Rectangle();
        if (changed != null) {
            changed.setBounds(union(area, cursor));
        }
        cursorShown = cursor;
        image = out;
        return out;
    }

    /** The smallest rectangle that holds both; unlike Rectangle.union, an empty one adds nothing. */
    static Rectangle union(Rectangle a, Rectangle b) {
        return a.isEmpty() ? new Rectangle(b.isEmpty() ? new Rectangle() : b) : b.isEmpty() ? new Rectangle(a) : a.union(b);
    }

    /**
     * Lays the remote cursor over a picture of width x height pixels from the cursor buffer: a
     * 20-byte header of cursor mode, x, y, width and height (32-bit big-endian), then the cursor as
     * the library composed it over the frame, in the frame buffer's pixel format. In mode 0 the
     * controller draws the cursor into the video itself, and only the header is written. Returns the
     * area of the picture drawn (empty when none).
     */
    static Rectangle drawCursor(int[] pixels, int width, int height, ByteBuffer cursorBuffer) {
        ByteBuffer c = cursorBuffer.duplicate().order(ByteOrder.BIG_ENDIAN);
        if (c.capacity() < 20) {
            return new Rectangle();
        }
        int mode = c.getInt(0);
        int x = c.getInt(4);
        int y = c.getInt(8);
        int w = c.getInt(12);
        int h = c.getInt(16);
        if (mode == 0 || w <= 0 || h <= 0 || 20 + 4L * w * h > c.capacity()) {
            return new Rectangle();
        }
        for (int row = Math.max(0, -y); row < h && (long) y + row < height; row++) {
            for (int col = Math.max(0, -x); col < w && (long) x + col < width; col++) {
                pixels[(y + row) * width + x + col] = c.getInt(20 + 4 * (row * w + col));
            }
        }
        Rectangle drawn = new Rectangle(x, y, w, h).intersection(new Rectangle(0, 0, width, height));
        return drawn.isEmpty() ? new Rectangle() : drawn;
    }

    private void openWindow() {
        SwingUtilities.invokeLater(() -> {
            panel = new JPanel() {
                @Override
                protected void paintComponent(Graphics g) {
                    super.paintComponent(g);
                    g.drawImage(image, 0, 0, null);
                }
            };
            panel.setPreferredSize(new Dimension(1024, 768));
            panel.setFocusable(true);
            panel.setFocusTraversalKeysEnabled(false);  // Tab goes to the remote screen
            panel.addKeyListener(new KeyAdapter() {
                @Override
                public void keyPressed(KeyEvent e) {
                    key(e, 1);
                }

                @Override
                public void keyReleased(KeyEvent e) {
                    key(e, 0);
                }
            });
            MouseAdapter mouse = new MouseAdapter() {
                @Override
                public void mousePressed(MouseEvent e) {
                    panel.requestFocusInWindow();
                    pointer(e, 0);
                }

                @Override
                public void mouseReleased(MouseEvent e) {
                    pointer(e, 0);
                }

                @Override
                public void mouseMoved(MouseEvent e) {
                    pointer(e, 0);
                }

                @Override
                public void mouseDragged(MouseEvent e) {
                    pointer(e, 0);
                }

                @Override
                public void mouseWheelMoved(MouseWheelEvent e) {
                    pointer(e, e.getWheelRotation());
                }
            };
            panel.addMouseListener(mouse);
            panel.addMouseMotionListener(mouse);
            panel.addMouseWheelListener(mouse);
            JFrame window = new JFrame("remotevideo viewer");
            window.add(panel);
            window.setJMenuBar(sessionMenu(window));
            // Closing the window ends the run as --seconds does: at once, whatever the controller does.
            window.setDefaultCloseOperation(JFrame.DO_NOTHING_ON_CLOSE);
            window.addWindowListener(new java.awt.event.WindowAdapter() {
                @Override
                public void windowClosing(java.awt.event.WindowEvent e) {
                    requestStop();
                    window.dispose();
                }
            });
            window.pack();
            window.setVisible(true);
            frame = window;
        });
    }

    private JMenuBar sessionMenu(JFrame window) {
        JMenu menu = new JMenu("Session");
        addItem(menu, "Start recording...", () -> chooseFile(window, true, path -> onPump("Start recording",
                () -> video.screenRecordingStartCapture(path))));
        addItem(menu, "Stop recording", () -> onPump("Stop recording", video::screenRecordingStopCapture));
        addItem(menu, "Load recording...", () -> chooseFile(window, false, path -> onPump("Load recording",
                () -> startPlaying(path))));
        addItem(menu, "Play from start", () -> onPump("Play from start", this::playFromStart));
        addItem(menu, "Unload recording", () -> onPump("Unload recording", this::backToLive));
        addItem(menu, "Pause or resume playback",
                () -> onPump("Pause or resume playback", () -> withPlayback(Playback::togglePause)));
        addItem(menu, "Next frame", () -> onPump("Next frame", () -> withPlayback(Playback::stepOne)));
        for (int s : Playback.SPEEDS) {
            addItem(menu, "Playback at " + s + "x", () -> onPump("Playback at " + s + "x", () -> {
                speed = s;
                Playback p = playback;
                if (p != null) {
                    p.setSpeed(s);
                }
                return true;
            }));
        }
        menu.addSeparator();
        addItem(menu, "Full refresh", () -> {
            video.refresh();
            return true;
        });
        addItem(menu, "Synchronise mouse", () -> {
            video.syncMouse();
            return true;
        });
        addItem(menu, "Hot-plug input devices", video::hotPlug);
        JMenuBar bar = new JMenuBar();
        bar.add(menu);
        return bar;
    }

    private static void addItem(JMenu menu, String name, BooleanSupplier action) {
        JMenuItem item = new JMenuItem(name);
        item.addActionListener(e -> {
            if (!action.getAsBoolean()) {
                System.err.println("Viewer: " + name + " did not take effect");
            }
        });
        menu.add(item);
    }

    /** Runs an action on the frame pump's thread before its next runImage; a false result is told there. */
    boolean onPump(String name, BooleanSupplier action) {
        pumpTasks.add(() -> {
            if (!action.getAsBoolean()) {
                System.err.println("Viewer: " + name + " did not take effect");
            }
        });
        return true;
    }

    private static boolean chooseFile(JFrame window, boolean save,
            java.util.function.Predicate<String> action) {
        JFileChooser chooser = new JFileChooser();
        int answer = save ? chooser.showSaveDialog(window) : chooser.showOpenDialog(window);
        return answer == JFileChooser.APPROVE_OPTION && action.test(chooser.getSelectedFile().getPath());
    }

    // Playback, on the frame pump's thread.

    boolean startPlaying(String path) {
        if (!video.screenRecordingLoad(path)) {
            return false;
        }
        Playback p = Playback.open(path, System::nanoTime);
        if (!p.indexProblem().isEmpty()) {
            System.out.println("Viewer: " + p.indexProblem() + "; played without it, not paced");
        }
        p.setSpeed(speed);
        playback = p;
        lastPlayed = path;
        return true;
    }

    private boolean playFromStart() {
        Playback p = playback;
        if (p != null) {
            p.rewound();
            return video.screenRecordingStop();
        }
        return lastPlayed != null && startPlaying(lastPlayed);
    }

    private boolean withPlayback(java.util.function.Consumer<Playback> action) {
        Playback p = playback;
        if (p == null) {
            return false;
        }
        action.accept(p);
        return true;
    }

    /** Closes the recording and asks for a whole live frame: no update was requested while it played. */
    private boolean backToLive() {
        Playback p = playback;
        if (p == null || !video.screenRecordingUnload()) {
            return false;
        }
        playback = null;
        reportPlayed(p);
        video.refresh();
        video.updateImage();
        return true;
    }

    /** How long the playback took, and how long the recording lasted where its index tells. */
    private static void reportPlayed(Playback p) {
        String recorded = p.paced() ? String.format(", recorded in %.2f s", p.recordedSeconds())
                : " (no index: not paced)";
        System.out.printf("Viewer: played %s: %d frames in %.2f s%s%n", p.path, p.frames(), p.playedSeconds(), recorded);
    }

    /** The window's title: the playback's position while one is shown. */
    private void showTitle() {
        JFrame window = frame;
        if (window == null) {
            return;
        }
        Playback p = playback;
        String title = p != null ? "remotevideo viewer: " + p.position() : "remotevideo viewer";
        if (!title.equals(shownTitle)) {
            shownTitle = title;
            SwingUtilities.invokeLater(() -> window.setTitle(title));
        }
    }

    /** Asks the run to end; a frame pump that waits for the controller gets {@link #STOP_GRACE_NANOS}. */
    void requestStop() {
        if (!stopping) {
            stopAsked = System.nanoTime();
            stopping = true;
        }
    }

    /**
     * Ends the run at its time limit, and ends the session when the end of the run waits for the
     * controller longer than the grace: a stalled controller holds no runImage past it.
     */
    private Thread startWatchdog(long start, long limit) {
        Thread t = new Thread(() -> {
            while (!finished) {
                long now = System.nanoTime();
                if (now - start >= limit) {
                    requestStop();
                }
                if (stopping && now - stopAsked >= STOP_GRACE_NANOS) {
                    cutOff = true;
                    video.destory();
                    return;
                }
                LockSupport.parkNanos(20_000_000L);
            }
        }, "viewer-watchdog");
        t.setDaemon(true);
        t.start();
        return t;
    }

    /**
     * Why the last set-up call failed, for the person: the library's line without the call's name
     * and the address, which the viewer's own line gives.
     */
    static String why(String failure, String host, int port) {
        if (failure == null) {
            return "no reason given";
        }
        String s = failure.replaceFirst("^\\[[^\\]]*\\] ", "");
        String peer = host + " port " + port + ": ";
        return s.startsWith(peer) ? s.substring(peer.length()) : s;
    }

    /** What an error code of the frame pump means for the person at the viewer. */
    static String reason(int code) {
        return switch (code) {
            case -1 -> "the connection failed or was closed";
            case -2 -> "the controller stopped answering";
            case -3 -> "another viewer holds the controller's console";
            case -4 -> "the recording has ended";
            case -5 -> "the recording is damaged";
            default -> "error " + code;
        };
    }

    /** A key of the viewer's window as the controller's key code. */
    private void key(KeyEvent e, int down) {
        int usage = KeyUsages.of(e);
        if (usage != 0) {
            video.keyboardAction(e.getKeyCode(), usage, 0, down);
        }
        e.consume();
    }

    /** The pointer with the RFB button mask: bit 0 left, bit 1 middle, bit 2 right. */
    private void pointer(MouseEvent e, int wheel) {
        int mods = e.getModifiersEx();
        int buttons = ((mods & InputEvent.BUTTON1_DOWN_MASK) != 0 ? 1 : 0)
                | ((mods & InputEvent.BUTTON2_DOWN_MASK) != 0 ? 2 : 0)
                | ((mods & InputEvent.BUTTON3_DOWN_MASK) != 0 ? 4 : 0);
        video.mouseAction(Math.max(0, e.getX()), Math.max(0, e.getY()), buttons, wheel);
    }

    /** Brings the picture up to date where the frame changed, and repaints that area of the window. */
    private void repaint(Rectangle changed) {
        BufferedImage shown = snapshot(changed);
        JPanel p = panel;
        // A window closed meanwhile is not made up again.
        if (p != null && !changed.isEmpty() && !stopping) {
            SwingUtilities.invokeLater(() -> {
                Dimension size = new Dimension(shown.getWidth(), shown.getHeight());
                if (!size.equals(p.getPreferredSize())) {
                    p.setPreferredSize(size);
                    SwingUtilities.getWindowAncestor(p).pack();
                    p.repaint();
                } else {
                    p.repaint(changed.x, changed.y, changed.width, changed.height);
                }
            });
        }
    }

    /**
     * Runs the viewer as the class comment says; {@code --help} lists the options, {@code --version}
     * prints the version.
     *
     * @param args the command line
     * @throws Exception only from the window's set-up; failures of the session are lines and an exit status
     */
    public static void main(String[] args) throws Exception {
        Options o;
        try {
            o = Options.parse(args);
        } catch (UsageException e) {
            System.err.println(e.getMessage().startsWith("usage:") ? e.getMessage() : "Viewer: " + e.getMessage());
            System.exit(2);
            return;
        }
        if (o.help) {
            System.out.println(HELP);
            return;
        }
        if (o.version) {
            System.out.println("Viewer " + NativeLibrary.version());
            return;
        }
        try {
            NativeLibrary.load();
        } catch (UnsatisfiedLinkError e) {
            System.err.println("Viewer: " + e.getMessage());
            System.exit(1);
        }
        String password = System.getenv(o.passwordVar);
        Viewer viewer = new Viewer();
        int status = viewer.run(o, password != null ? password : "", password == null);
        System.exit(status);
    }

    int run(Options o, String password, boolean noPassword) throws IOException, InterruptedException {
        String where = o.host + ":" + o.port;
        boolean headless = o.headless;
        if (headless && o.frames <= 0 && o.seconds <= 0) {
            System.out.println("Viewer: headless without --frames or --seconds: runs until interrupted");
        }
        if (!headless) {
            String missing = windowSystemMissing();
            if (missing != null) {
                System.err.println("Viewer: cannot open a window: " + missing + " (--headless runs without one)");
                return 1;
            }
        }
        RMConnection connection = new RMConnection();
        if (!connection.init(ConnectionInfo.class, Credentials.class)
                || !connection.keepActive(new ConnectionInfo(o.host, o.port))) {
            System.err.println("Viewer: cannot connect to " + where + ": " + why(RMConnection.lastFailure(), o.host, o.port));
            return 1;
        }
        if (!connection.checkValidUser(new Credentials(o.user, password))) {
            System.err.println("Viewer: cannot log in as " + o.user + " at " + where + ": "
                    + why(RMConnection.lastFailure(), o.host, o.port)
                    + (noPassword ? " (the password comes from " + o.passwordVar + ", which is not set)" : ""));
            return 1;
        }
        System.out.println("Viewer: connected to " + where + " as " + o.user);
        video.start();
        if (RMConnection.lastFailure() != null) {
            System.err.println("Viewer: " + RMConnection.lastFailure());
            return 1;
        }
        if (!headless) {
            openWindow();
        }
        if (o.record != null && !video.screenRecordingStartCapture(o.record)) {
            System.err.println("Viewer: cannot record to " + o.record);
            return 1;
        }
        speed = o.speed;
        if (o.play != null && !startPlaying(o.play)) {
            System.err.println("Viewer: cannot play " + o.play);
            return 1;
        }
        video.setRequestsInFlight(o.oneRequest ? 1 : RemoteVideo.REQUESTS_IN_FLIGHT_SIZED);
        if (playback == null) {
            video.updateImage();
        }
        video.resetFPS();
        long start = System.nanoTime();
        long limit = o.seconds > 0 ? (long) (o.seconds * 1e9) : Long.MAX_VALUE;
        startWatchdog(start, limit);
        int handled = 0;
        int status = 0;
        while (!stopping) {
            for (Runnable task; (task = pumpTasks.poll()) != null; ) {
                task.run();
            }
            Playback p = playback;
            if (!headless) {
                showTitle();
            }
            if (p != null && p.allPlayed()) {
                // The index covers the whole recording: its end is known, and not read for.
                backToLive();
                System.out.println("Viewer: " + reason(-4) + " (" + p.path + "); back to the live screen");
                continue;
            }
            if (p != null) {
                // A record is read when its time has come; the tasks (a pause among them) are
                // looked at at least every 10 ms meanwhile.
                long wait = p.waitNanos();
                if (wait != 0) {
                    LockSupport.parkNanos(wait < 0 ? 10_000_000L : Math.min(wait, 10_000_000L));
                    continue;
                }
            }
            boolean decoded = video.runImage();
            if (cutOff) {
                break;
            }
            int error = video.lastError();
            if (p != null && error == 0) {
                p.played();
            }
            if (error != 0) {
                video.clearError();
                // The end of a recording is not the end of the session: the live screen comes back.
                if (p != null && (error == -4 || error == -5)) {
                    backToLive();
                    System.out.println("Viewer: " + reason(error) + " (" + p.path + "); back to the live screen");
                    continue;
                }
                connectionLost(where, error, headless);
                status = 1;
                break;
            }
            if (decoded) {
                handled++;
                Rectangle changed = video.takeChanged(video.getPlatVer() == 88);
                if (!headless) {
                    repaint(changed);
                }
                if (o.frames > 0 && handled >= o.frames) {
                    requestStop();
                }
            }
        }
        Playback unfinished = playback;
        if (unfinished != null) {
            reportPlayed(unfinished);
        }
        if (o.record != null && status == 0 && !cutOff) {
            // The frame pump closes the file after the next update, if it comes within the grace.
            // A recording whose write failed has ended already, with the library's line that says why.
            if (!video.screenRecordingStopCapture()) {
                System.err.println("Viewer: the recording " + o.record + " ended early: it holds what came before");
            }
            for (int i = 0; i < 10 && !cutOff && !video.runImage() && video.lastError() == 0; i++) {
                // other messages come in between
            }
        }
        finished = true;
        double elapsed = (System.nanoTime() - start) / 1e9;
        int counted = video.getFPS();
        System.out.printf("Viewer: %d frames of %dx%d in %.2f s: %.1f frames per second%n", counted, video.width(),
                video.height(), elapsed, elapsed > 0 ? counted / elapsed : 0.0);
        if (o.png != null) {
            ImageIO.write(snapshot(), "png", new File(o.png));
            System.out.println("Viewer: wrote " + o.png);
        }
        video.destory();
        return status != 0 || video.lastError() != 0 ? 1 : 0;
    }

    /**
     * Why no window can be opened, or null: no X server to reach, or a JRE without the AWT part for
     * X11 (Debian's openjdk-17-jre-headless alone; scripts/install-deps window adds it).
     */
    private static String windowSystemMissing() {
        try {
            java.awt.Toolkit.getDefaultToolkit();
            return null;
        } catch (AWTError | UnsatisfiedLinkError e) {
            String m = e.getMessage() != null ? e.getMessage() : e.toString();
            return m.replace('\n', ' ').trim();
        }
    }

    /** Tells why the session ended: a line, and in a window a dialog that stays until it is closed. */
    private void connectionLost(String where, int code, boolean headless) throws InterruptedException {
        String message = (code == -1 || code == -2 ? "the connection to " + where + " was lost: "
                : "the session with " + where + " ended: ") + reason(code) + " (error " + code + ")";
        System.err.println("Viewer: " + message);
        JFrame window = frame;
        if (headless || window == null) {
            return;
        }
        try {
            String sentence = Character.toUpperCase(message.charAt(0)) + message.substring(1) + ".";
            SwingUtilities.invokeAndWait(() -> JOptionPane.showMessageDialog(window, sentence, "remotevideo viewer",
                    JOptionPane.ERROR_MESSAGE));
        } catch (InvocationTargetException e) {
            System.err.println("Viewer: cannot show the dialog: " + e.getCause());
        }
    }
}
