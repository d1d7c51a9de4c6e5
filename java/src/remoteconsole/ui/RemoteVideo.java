package remoteconsole.ui;

import java.nio.ByteBuffer;
import java.util.ArrayList;
import java.util.List;
import remoteconsole.jni.NativeLibrary;

/**
 * The viewer side of the native library: the two direct buffers it writes (frame and cursor),
 * its native methods, and the seven callbacks it makes. Subclasses override the callbacks;
 * the defaults keep what a painter needs (the size, the changed areas, the last error).
 */
public class RemoteVideo {
    static {
        NativeLibrary.load();
    }

    /**
     * Room for a 2560 x 1600 screen. The library writes nothing past a buffer's capacity: of a
     * larger frame it draws only what fits, and prints a line naming the screen size and the
     * capacity once for each such size.
     */
    public static final int DEFAULT_FRAME_CAPACITY = 2560 * 1600 * 4;
    /** The 20-byte cursor header and a 64 x 64 cursor. */
    public static final int DEFAULT_CURSOR_CAPACITY = 20 + 64 * 64 * 4;

    public final ByteBuffer frameBuffer;
    public final ByteBuffer cursorBuffer;

    private volatile int width;
    private volatile int height;
    private volatile int lastError;
    private final List<int[]> clips = new ArrayList<>();

    public RemoteVideo() {
        this(DEFAULT_FRAME_CAPACITY, DEFAULT_CURSOR_CAPACITY);
    }

    public RemoteVideo(int frameCapacity, int cursorCapacity) {
        frameBuffer = ByteBuffer.allocateDirect(frameCapacity);
        cursorBuffer = ByteBuffer.allocateDirect(cursorCapacity);
    }

    /** Binds this viewer, its callbacks and buffers to the logged-in connection. */
    public void start() {
        init(getClass(), frameBuffer, cursorBuffer);
    }

    // Set-up and tear-down.
    public native void init(Class<?> viewerClass, ByteBuffer frame, ByteBuffer cursor);
    public native void destory();

    // Frame pump.
    public native boolean runImage();
    public native void updateImage();
    public native void refresh();
    public native void changeScreenInfo(int level, int mode);
    public native int getFPS();
    public native void resetFPS();
    public native int getScreenLevel();
    public native int getScreenMode();
    public native int getPlatVer();

    // Input.
    public native boolean keyboardAction(int key, int down, int modifiers, int flags);
    public native boolean mouseAction(int x, int y, int buttons, int wheel);
    public native int getMouseMode();
    public native boolean setMouseMode(int mode);
    public native void syncMouse();
    public native boolean updateInfo();
    public native boolean hotPlug();

    // Local keyboard capture.
    public native void doCatch(int on);
    public native void catchLoop();
    public native void stopCatch();

    // Session recording.
    public native boolean screenRecordingStartCapture(String path);
    public native boolean screenRecordingStopCapture();
    public native boolean screenRecordingLoad(String path);
    public native boolean screenRecordingUnload();
    public native boolean screenRecordingStop();

    // Session control.
    public native boolean sendPrivilegeCtrl(int first, int second, byte[] data);
    public native boolean sendKeepAliveAck();
    public native boolean setScreenUILang(int language);
    public native void getScreenUILang();

    // Callbacks made by the library.

    public void changeResolution(int newWidth, int newHeight) {
        width = newWidth;
        height = newHeight;
    }

    public void errorHandler(int code) {
        lastError = code;
    }

    public void addClipBounds(int x, int y, int w, int h) {
        synchronized (clips) {
            clips.add(new int[] {x, y, w, h});
        }
    }

    public void setViewerConfig(int type, byte[] data) {}

    public void privilegeCtrl(int first, int second, byte[] data) {}

    public void getScreenUILangConf(int language) {}

    public void genKeyEvent(int first, int down) {}

    public int width() {
        return width;
    }

    public int height() {
        return height;
    }

    public int lastError() {
        return lastError;
    }

    public void clearError() {
        lastError = 0;
    }

    /** The changed areas reported since the last call, in the order they came. */
    public List<int[]> takeClips() {
        synchronized (clips) {
            List<int[]> out = new ArrayList<>(clips);
            clips.clear();
            return out;
        }
    }

    /**
     * Bytes between frame-buffer rows as the codec of the stream writes them: rows are padded to
     * the block size (8 at 4:4:4, else 16) for the two block formats, unpadded for encoding 89.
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
