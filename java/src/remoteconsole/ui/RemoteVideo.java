package remoteconsole.ui;

import java.nio.ByteBuffer;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import remoteconsole.jni.NativeLibrary;
import remoteconsole.jni.RMConnection;

/**
 * The viewer side of the native library: the two direct buffers it writes (frame and cursor),
 * its native methods, and the seven callbacks it makes. Subclasses override the callbacks;
 * the defaults keep what a painter needs (the size, the changed areas, the last error).
 *
 * <p>The library holds one session per process: every RemoteVideo reaches the same one. After
 * {@link RMConnection#checkValidUser} a viewer calls {@link #start} once, then {@link #updateImage}
 * and {@link #runImage} in a loop on one thread (the frame pump); input, settings and recording
 * methods may come from other threads as each says; {@link #destory} comes last, after the frame
 * pump, the input threads and the capture loop have stopped. docs/java-api.md has the whole story.
 *
 * <p>No method throws for a failure of the session: each returns false (or 0) and the library prints
 * one line on the process's standard output, which {@code System.setOut} does not catch. What a
 * callback throws is passed on as each callback says. The first use of the class loads the native
 * library and throws its {@link UnsatisfiedLinkError} when there is none.
 */
public class RemoteVideo {
    static {
        NativeLibrary.load();
    }

    /**
     * Room for a 4096 x 2160 screen (35 MB), and so for every screen of no more pixels, the codecs'
     * padding included (3840 x 2160, 2560 x 2048 and all below); the library writes nothing past a
     * buffer's capacity. A frame needs {@link #rowStride} x the height rounded up to the codec's
     * block (8 or 16 rows for encodings 87 and 88, 1 for 89) bytes. Of a larger frame only the rows
     * that fit are drawn and listed, the frame is still a frame ({@link #runImage} returns true),
     * and a line naming the screen size and the capacity is printed once for each such size.
     */
    public static final int DEFAULT_FRAME_CAPACITY = 4096 * 2160 * 4;
    /**
     * The most changed areas this class keeps between two {@link #takeClips} calls, as many as
     * the library's list of a frame holds; past them one whole-screen entry (column and row -1)
     * stands for them all, and for every later area until the next {@link #takeClips}.
     */
    public static final int MAX_KEPT_CLIPS = 32768;
    /** The 20-byte cursor header and a 64 x 64 cursor, the largest shape the library keeps. */
    public static final int DEFAULT_CURSOR_CAPACITY = 20 + 64 * 64 * 4;

    /**
     * The picture, written by the decoders during {@link #runImage}: 4 bytes a pixel, byte 0 not
     * used (0 from encoding 89, left as it was by 87 and 88), byte 1 blue, byte 2 green, byte 3 red;
     * rows top to bottom, {@link #rowStride} bytes apart. Read as a big-endian int (the buffer's
     * order) a pixel is 0x..BBGGRR, the layout of {@code BufferedImage.TYPE_INT_BGR}. The object is
     * also the monitor that the library holds, briefly, around the next update request's mode.
     */
    public final ByteBuffer frameBuffer;
    /**
     * The remote cursor, refreshed after each update request: a 20-byte header of cursor mode,
     * x, y, width and height (32-bit big-endian), then, when the mode is not 0, width x height
     * pixels of the cursor composed over the frame beneath it, in the frame buffer's pixel format
     * (encodings 87 and 88; the Hermon decoder of 89 composes none). A cursor that does not fit
     * the buffer is not written at all.
     */
    public final ByteBuffer cursorBuffer;

    private volatile int width;
    private volatile int height;
    private volatile int lastError;
    // The areas since the last takeClips, four ints each; a fixed array, so that an area costs
    // no allocation and a host that never takes them keeps no more.
    private final int[] clips = new int[4 * MAX_KEPT_CLIPS];
    private int clipCount;

    /** A viewer with buffers of {@link #DEFAULT_FRAME_CAPACITY} and {@link #DEFAULT_CURSOR_CAPACITY} bytes. */
    public RemoteVideo() {
        this(DEFAULT_FRAME_CAPACITY, DEFAULT_CURSOR_CAPACITY);
    }

    /**
     * A viewer with buffers of its own size. The library uses them for the whole session, so size
     * the frame buffer for the largest screen the host shows ({@link #rowStride} x the rows written).
     *
     * @param frameCapacity the frame buffer's size in bytes, 0 or more
     * @param cursorCapacity the cursor buffer's size in bytes, 0 or more; below 20 no cursor is written
     * @throws IllegalArgumentException for a negative capacity
     */
    public RemoteVideo(int frameCapacity, int cursorCapacity) {
        frameBuffer = ByteBuffer.allocateDirect(frameCapacity);
        cursorBuffer = ByteBuffer.allocateDirect(cursorCapacity);
    }

    /**
     * Binds this viewer, its callbacks and buffers to the logged-in connection: {@link #init} with this
     * object's class and buffers, on the thread that then runs the frame pump.
     *
     * @throws IllegalStateException when a viewer is set up already (one session per process)
     */
    public void start() {
        init(getClass(), frameBuffer, cursorBuffer);
    }

    // Set-up and tear-down.

    /**
     * Binds the viewer to the logged-in connection, once, on the thread that then starts the frame
     * pump: looks up the seven callbacks in {@code viewerClass} (and {@code addClipBoundsList(int[], int)},
     * which takes a frame's changed blocks in one call where the class declares it), makes {@link #setViewerConfig} on
     * this thread, and keeps the two direct buffers. Refused with a line on standard output when
     * there is no logged-in connection, a viewer is bound already, or another thread's init is
     * setting one up; then no viewer is bound and {@link RMConnection#lastFailure} says why (it is
     * null after an init that bound this viewer). A missing callback is a line, and the library
     * does without it.
     *
     * @param viewerClass the class whose callbacks the library calls on this object (its own class)
     * @param frame a direct buffer for the picture (see {@link #frameBuffer}); another kind gives no picture
     * @param cursor a direct buffer for the cursor (see {@link #cursorBuffer})
     * @throws IllegalStateException when a viewer is bound already, or another thread's init is setting
     *     one up: the library holds one session per process, and the first viewer stays until its
     *     {@link #destory}
     */
    public native void init(Class<?> viewerClass, ByteBuffer frame, ByteBuffer cursor);

    /**
     * Ends the session: ends the keyboard capture loop and its hook, releases the viewer and closes the connection.
     * Call it last, after the frame pump, the input threads and the capture loop have stopped; a
     * new session then starts again at {@link RMConnection#keepActive}. Recording files stay as
     * they are. A call still in the library meanwhile (another thread's, or the {@link #runImage}
     * whose callback this is) has its connection shut down, makes no further callback and returns
     * false; the viewer is released when it has returned. This is the way to end a wait at once: a
     * destory from another thread makes a runImage that waits for the controller return within
     * milliseconds, and a {@link RMConnection#keepActive} or {@link RMConnection#checkValidUser} in
     * progress return false.
     */
    public native void destory();

    // Frame pump: runImage on one thread only; the others from any thread.

    /**
     * Reads and handles one message from the controller, waiting for it: each wait for the next
     * byte at most the socket wait ({@link RMConnection#setSocketWait}, 30 s by default); a
     * {@link #destory} from another thread ends the wait at once. After a frame it makes {@link #changeResolution}
     * if the size changed and {@link #addClipBounds} for each changed block, counts the frame, sends
     * the next update request and refreshes the cursor buffer, all on this thread. A failure is a
     * line on standard output and {@link #errorHandler} with its code (-1 to -5). Call it on one
     * thread only, the frame pump's, the only reader of the connection; what a callback throws
     * is thrown from here when the call returns.
     *
     * @return true for a frame that was decoded; false for any other message, a frame that did not
     *     decode, and a failure
     */
    public native boolean runImage();

    /**
     * Sends an update request: the first of a session, or another after a failure or a played
     * recording. Failures go to {@link #errorHandler}. Any thread; best the frame pump's.
     */
    public native void updateImage();

    /** Makes the next update request ask for the whole screen. Any thread. */
    public native void refresh();

    /**
     * Asks the controller for another video quality level and mode (sent only when they differ from
     * the current ones), then as {@link #refresh}. Any thread; a failure to send is a line.
     *
     * @param level the controller's video quality level, as {@link #getScreenLevel} reports it
     * @param mode the chroma mode, 444 or 422, as {@link #getScreenMode} reports it
     */
    public native void changeScreenInfo(int level, int mode);

    /** For {@link #setRequestsInFlight}: the library sizes the count itself. */
    public static final int REQUESTS_IN_FLIGHT_SIZED = 0;

    /** For {@link #setRequestsInFlight}: the largest count. */
    public static final int REQUESTS_IN_FLIGHT_MAX = 16;

    /**
     * How many update requests the library keeps in flight. With 1 (the default) the next request
     * leaves once an update has been handled, so every frame costs a round trip to the controller;
     * with more, the controller already holds the next request when it finishes a frame, and a long
     * link keeps the controller's frame rate. {@link #REQUESTS_IN_FLIGHT_SIZED} lets the library
     * size the count from the time requests take to be answered (see the Java guide, Requests in
     * flight). Counts above {@link #REQUESTS_IN_FLIGHT_MAX} are taken as it, below 0
     * as 1. May be called at any time, also before {@link #init}; it takes effect from the next
     * {@link #runImage}. The window grows by at most one request an update; under a count lowered
     * during a session the next updates get no successor until it is reached (with 1 every update
     * gets one, also when the host asked for more with {@link #updateImage}). Any thread.
     *
     * @param count 1 to {@link #REQUESTS_IN_FLIGHT_MAX} requests, or {@link
     *     #REQUESTS_IN_FLIGHT_SIZED}
     */
    public native void setRequestsInFlight(int count);

    /**
     * The frames counted since the last {@link #resetFPS}. Any thread.
     *
     * @return a count of frames, not a rate: divide it by the time since the reset (the count is the
     *     process's: it goes on across sessions until a reset)
     */
    public native int getFPS();

    /** Sets the frame count of {@link #getFPS} back to 0. Any thread. */
    public native void resetFPS();

    /**
     * The video quality level of the last frame (encoding 87). Any thread.
     *
     * @return the level; 0 without a viewer (with a line)
     */
    public native int getScreenLevel();

    /**
     * The chroma mode of the last encoding-87 frame. Any thread.
     *
     * @return 444 or 422; 0 without a viewer (with a line)
     */
    public native int getScreenMode();

    /**
     * The encoding of the stream, taken at each change of resolution. Any thread.
     *
     * @return 87, 88 or 89; 0 before the first frame and without a viewer
     */
    public native int getPlatVer();

    // Input, from any thread: each message goes out whole under the connection's send lock.

    /**
     * One key press or release. The library marks Caps Lock, Num Lock and Scroll Lock (usages 0x39,
     * 0x53, 0x47) with the lock state it keeps. Any thread: the message goes out whole. A key code
     * of 0 to 3 (no key: the arguments are in the wrong order) and a {@code down} other than 0, 1
     * or 2 are refused with a line and nothing is sent. {@code remoteconsole.viewer.KeyUsages}
     * turns an AWT key event into the usage.
     *
     * @param virtualKey the host's own key code (such as {@code KeyEvent.getKeyCode()}); not sent
     * @param keyCode the controller's key code: the USB HID keyboard usage of the key, not a
     *     {@code KeyEvent} code (0x04 for A to 0x1D for Z, 0x1E for 1, 0x28 Enter, 0xE0 to 0xE7 the
     *     modifiers); 4 or more
     * @param extended not sent; 0
     * @param down 1 for a press, 0 for a release, 2 for a press that is also the release (lock keys)
     * @return false when nothing was sent: refused arguments, no viewer, or a failure (a line on
     *     standard output)
     */
    public native boolean keyboardAction(int virtualKey, int keyCode, int extended, int down);

    /**
     * The pointer at x, y in remote screen pixels with the RFB button mask (bit 0 left, bit 1
     * middle, bit 2 right) and a count of wheel steps, positive towards the user. Enciphered when the
     * controller asks for it and REMOTEVIDEO_EVENT_KEY and REMOTEVIDEO_EVENT_IV are set, dropped
     * (with one line) when it asks and they are not. Any thread: the message goes out whole.
     *
     * @param x the pointer's column on the remote screen, 0 to width - 1
     * @param y the pointer's row on the remote screen, 0 to height - 1
     * @param buttons the buttons held, a mask: 1 left, 2 middle, 4 right
     * @param wheel wheel steps since the last event, positive towards the user; 0 for none
     * @return false when nothing was sent: no viewer, a dropped enciphered event or a failure (a line)
     */
    public native boolean mouseAction(int x, int y, int buttons, int wheel);

    /**
     * The mouse mode the controller last reported. Any thread.
     *
     * @return the controller's mode value, 1 until it reports one; 0 without a viewer (with a line)
     */
    public native int getMouseMode();

    /**
     * Sends the controller a new mouse mode when it differs from the current one. Any thread.
     *
     * @param mode the controller's mode value, as {@link #getMouseMode} reports it
     * @return false when nothing could be sent (no viewer, a failure: a line)
     */
    public native boolean setMouseMode(int mode);

    /** Asks for a pointer re-synchronisation, which the next {@link #runImage} sends. Any thread. */
    public native void syncMouse();

    /**
     * Asks the controller for the mouse status; the answer arrives through {@link #runImage}. Any thread.
     *
     * @return false when the request could not be sent (no viewer, a failure: a line)
     */
    public native boolean updateInfo();

    /**
     * Sends the controller's hot-plug request for its virtual keyboard and mouse. Any thread.
     *
     * @return false when the request could not be sent (no viewer, a failure: a line)
     */
    public native boolean hotPlug();

    // Local keyboard capture (Windows; elsewhere catchLoop only waits for stopCatch).

    /**
     * Non-zero: while {@link #catchLoop} runs, the Windows logo keys go to {@link #genKeyEvent}
     * instead of the local system, and the hook is installed again. Call it with 1 when the viewer's
     * window gets the focus and with 0 when it loses it: 0 releases the keys still held. Any thread.
     *
     * @param on 0 to let the keys go to the local system again, anything else to catch them
     */
    public native void doCatch(int on);

    /**
     * Installs the low-level keyboard hook on a thread of the library's own and reports its keys
     * to {@link #genKeyEvent} on the calling thread, a thread of the viewer's own for this alone,
     * until {@link #stopCatch} or {@link #destory}. While another catchLoop runs it returns at once, with a line.
     */
    public native void catchLoop();

    /** Ends the running {@link #catchLoop}, which removes the hook as it returns; a later catchLoop runs again. */
    public native void stopCatch();

    // Session recording: the frame pump applies each request at its next runImage. Call them on
    // the frame pump's thread between two runImage calls (screenRecordingUnload must be).

    /**
     * Opens a file for a recording of the video stream, which starts after the next frame with a
     * whole one; the index goes beside it, the same name with ".idx" added.
     *
     * @param path the file, created or emptied; a name in any language
     * @return false when the file cannot be opened, the name is no file name, or a recording runs
     *     ({@link RMConnection#lastFailure} says which)
     */
    public native boolean screenRecordingStartCapture(String path);

    /**
     * Ends the recording after the next frame. Any thread. A recording that failed (a full disk,
     * a write error) has already ended, at its last whole record, with a line that gives the
     * system's reason.
     *
     * @return false unless one is running, and so after a recording that failed
     *     ({@link RMConnection#lastFailure} then gives the reason the recording ended with)
     */
    public native boolean screenRecordingStopCapture();

    /**
     * How often a recording asks the controller for a whole frame, so that a player can start at
     * any moment from the whole frame before it; a busy screen gets one sooner. Takes effect at
     * once, also in a running recording. Any thread.
     *
     * @param seconds the interval (default 10); 0 never, then only the first frame is whole
     * @return false for a value below 0 or above a day
     */
    public native boolean screenRecordingWholeFrameInterval(int seconds);

    /**
     * Opens a recording for playback: from the next {@link #runImage} on, each call reads one
     * frame of the file instead of the connection, and no update requests are sent. At the end of
     * the file {@link #errorHandler} gets -4 (-5 for a damaged file, and for every call after the end).
     *
     * @param path a recording made by {@link #screenRecordingStartCapture}
     * @return false when the file cannot be opened, the name is no file name, or a recording is
     *     loaded ({@link RMConnection#lastFailure} says which)
     */
    public native boolean screenRecordingLoad(String path);

    /**
     * Closes the playback file: the next {@link #runImage} reads the connection again. Follow it with
     * {@link #refresh} and {@link #updateImage}, since nothing was requested while the recording played.
     * Only on the frame pump's thread, between two {@link #runImage} calls.
     *
     * @return false when no recording is loaded
     */
    public native boolean screenRecordingUnload();

    /**
     * Plays the loaded recording again from its start at the next {@link #runImage}.
     *
     * @return false when no recording is loaded
     */
    public native boolean screenRecordingStop();

    /**
     * Reads on from the record at {@code offset} of the loaded recording at the next
     * {@link #runImage}: the offset of a whole frame, from the recording's index (see
     * {@link remoteconsole.viewer.Playback#seek}).
     *
     * @param offset where the record starts in the recording file
     * @return false for a negative offset or with nothing loaded
     */
    public native boolean screenRecordingSeek(long offset);

    // Session control, from any thread.

    /**
     * Sends a privilege-control message. Any thread.
     *
     * @param first the message's first value, sent
     * @param second not sent
     * @param data at least 64 bytes, of which the first 64 are sent
     * @return false when nothing was sent: no viewer, fewer than 64 bytes, a failure (a line)
     */
    public native boolean sendPrivilegeCtrl(int first, int second, byte[] data);

    /**
     * Answers the controller's keep-alive. Any thread.
     *
     * @return false when nothing was sent: no connection, a failure (a line)
     */
    public native boolean sendKeepAliveAck();

    /**
     * Sets the controller's user-interface language. Any thread.
     *
     * @param language the controller's language value, as {@link #getScreenUILangConf} reports it
     * @return false when nothing was sent: no connection, a failure (a line)
     */
    public native boolean setScreenUILang(int language);

    /** Asks for the controller's language; the answer comes as {@link #getScreenUILangConf}. Any thread. */
    public native void getScreenUILang();

    // Callbacks made by the library. None may throw: an exception stays pending, the library makes
    // no further callback in that call, and the entry point that was running throws it when it
    // returns (runImage, init, catchLoop). None may call runImage, destory, init or
    // screenRecordingUnload.

    /**
     * The screen has a new size; the frame of that size is already in the frame buffer. On the
     * frame pump's thread, inside {@link #runImage}, before the frame's {@link #addClipBounds}.
     *
     * @param newWidth the width in pixels, up to 32767 (negative when the controller sets the top bit)
     * @param newHeight the height in pixels, likewise
     */
    public void changeResolution(int newWidth, int newHeight) {
        width = newWidth;
        height = newHeight;
    }

    /**
     * A failure: -1 the connection failed or was closed, -2 the controller sent nothing within the
     * wait, -3 another viewer holds the console (encoding 89), -4 the played recording has ended,
     * -5 the played recording is damaged (or its end was passed). On the thread of {@link #runImage}
     * or {@link #updateImage}, which returns right after it. The library leaves the session as it is.
     *
     * @param code -1 to -5, as above
     */
    public void errorHandler(int code) {
        lastError = code;
    }

    /**
     * One changed block of the frame just decoded: block column and row, and the block's width and
     * height in pixels (8 or 16). Column and row -1 stand for the whole screen (a whole frame of
     * encoding 89, or more changed blocks than the list of 32768 holds). Encoding 88 reports no
     * blocks: the whole screen may have changed with each of its frames. On the frame pump's
     * thread, up to 32768 times a frame: keep it short. Not made for a class that declares
     * {@code public void addClipBoundsList(int[] rects, int count)}, which gets the frame's blocks in one
     * call instead, four ints each in the library's array (docs/java-api.md); this class does not, so
     * that a subclass that overrides only this method keeps getting its calls. This class keeps the
     * area for {@link #takeClips}, at most {@link #MAX_KEPT_CLIPS} of them, allocating nothing.
     *
     * @param x the block's column: its left edge is x * w pixels; -1 for the whole screen
     * @param y the block's row: its top edge is y * h pixels; -1 for the whole screen
     * @param w the block's width in pixels
     * @param h the block's height in pixels
     */
    public void addClipBounds(int x, int y, int w, int h) {
        synchronized (clips) {
            boolean whole = x == -1 && y == -1;
            if (clipCount == 1 && clips[0] == -1 && clips[1] == -1) {
                return;  // the whole screen stands for every later area
            }
            if (whole || clipCount == MAX_KEPT_CLIPS) {
                clipCount = 0;
                x = -1;
                y = -1;
            }
            int at = 4 * clipCount++;
            clips[at] = x;
            clips[at + 1] = y;
            clips[at + 2] = w;
            clips[at + 3] = h;
        }
    }

    /**
     * The controller's viewer configuration from the login: a type (-1: none) and 4 bytes, the
     * array the viewer's to keep. Inside {@link #init}, on its thread.
     *
     * @param type the configuration's type, -1 when the controller sent none
     * @param data its 4 bytes
     */
    public void setViewerConfig(int type, byte[] data) {}

    /**
     * A privilege-control message from the controller. On the frame pump's thread, inside {@link #runImage}.
     *
     * @param first the message's first value
     * @param second its second value
     * @param data its 256 bytes, the host's array to keep
     */
    public void privilegeCtrl(int first, int second, byte[] data) {}

    /**
     * The controller's user-interface language. On the frame pump's thread, inside {@link #runImage}.
     *
     * @param language the controller's language value
     */
    public void getScreenUILangConf(int language) {}

    /**
     * A Windows logo key that the keyboard hook kept from the local system: {@code first} is 0,
     * {@code down} 1 for a press and 0 for a release. On the {@link #catchLoop} thread, once the
     * system's hook has let the key go (forwarding it with {@link #keyboardAction} is fine; a slow
     * answer holds back only the next calls, not the desktop's keys). What it
     * throws is cleared, with a line; without a viewer to call, the key goes to the local system.
     *
     * @param first 0
     * @param down 1 for a press, 0 for a release
     */
    public void genKeyEvent(int first, int down) {}

    /**
     * The width that this class's {@link #changeResolution} kept. Any thread.
     *
     * @return the screen's width in pixels; 0 before the first frame
     */
    public int width() {
        return width;
    }

    /**
     * The height that this class's {@link #changeResolution} kept. Any thread.
     *
     * @return the screen's height in pixels; 0 before the first frame
     */
    public int height() {
        return height;
    }

    /**
     * The code that this class's {@link #errorHandler} kept. Any thread.
     *
     * @return -1 to -5, or 0 when there was none since {@link #clearError}
     */
    public int lastError() {
        return lastError;
    }

    /** Forgets the code that {@link #lastError} gives. Any thread. */
    public void clearError() {
        lastError = 0;
    }

    /**
     * The changed areas that this class's {@link #addClipBounds} kept since the last call, in the
     * order they came, and forgets them: at most {@link #MAX_KEPT_CLIPS}, or one whole-screen entry
     * (column and row -1) for more. Any thread.
     *
     * @return arrays of four: x, y, w, h as {@link #addClipBounds} took them
     */
    public List<int[]> takeClips() {
        synchronized (clips) {
            List<int[]> out = new ArrayList<>(clipCount);
            for (int i = 0; i < clipCount; i++) {
                out.add(Arrays.copyOfRange(clips, 4 * i, 4 * i + 4));
            }
            clipCount = 0;
            return out;
        }
    }

    /**
     * Bytes between frame-buffer rows as the codec of the stream writes them: rows are padded to
     * the block size (8 at 4:4:4, else 16) for the two block formats, unpadded for encoding 89.
     *
     * @return the stride in bytes for the current width and encoding; 0 before the first frame
     */
    public int rowStride() {
        int w = width;
        if (getPlatVer() == 89) {
            return w * 4;
        }
        int block = getScreenMode() == 444 ? 8 : 16;
        return (w + block - 1) / block * block * 4;
    }
}
