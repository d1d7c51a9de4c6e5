package remoteconsole.ui;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.Test;
import remoteconsole.jni.ConnectionInfo;
import remoteconsole.jni.Credentials;
import remoteconsole.jni.RMConnection;
import remoteconsole.jni.SimProcess;

/**
 * A host whose every callback throws. The run's -Xcheck:jni reports any JNI call the library
 * makes while such an exception is pending; the host gets its exception back from the entry
 * point that made the callback, and the session goes on.
 */
class ThrowingCallbacksTest {
    static final class HostFault extends RuntimeException {
        HostFault(String callback) {
            super(callback);
        }
    }

    static class ThrowingVideo extends RemoteVideo {
        final List<String> calls = new ArrayList<>();

        ThrowingVideo() {
            super(1024 * 768 * 4, DEFAULT_CURSOR_CAPACITY);
        }

        void fault(String callback) {
            calls.add(callback);
            throw new HostFault(callback);
        }

        @Override
        public void setViewerConfig(int type, byte[] data) {
            fault("setViewerConfig");
        }

        @Override
        public void changeResolution(int w, int h) {
            super.changeResolution(w, h);
            fault("changeResolution");
        }

        @Override
        public void addClipBounds(int x, int y, int w, int h) {
            fault("addClipBounds");
        }

        @Override
        public void errorHandler(int code) {
            super.errorHandler(code);
            fault("errorHandler");
        }

        @Override
        public void getScreenUILangConf(int language) {
            fault("getScreenUILangConf");
        }
    }

    /** The same, with the frame's changed areas in one call. */
    static final class ThrowingListVideo extends ThrowingVideo {
        public void addClipBoundsList(int[] rects, int count) {
            fault("addClipBoundsList");
        }
    }

    private static String thrownBy(Runnable entry) {
        return assertThrows(HostFault.class, entry::run).getMessage();
    }

    private static void logIn(SimProcess sim) {
        RMConnection connection = new RMConnection();
        assertTrue(connection.init(ConnectionInfo.class, Credentials.class));
        assertTrue(connection.keepActive(new ConnectionInfo("127.0.0.1", sim.port)));
        assertTrue(connection.checkValidUser(new Credentials("admin", "any")));
    }

    @Test
    void everyCallbackMayThrow() throws Exception {
        new RemoteVideo(16, 16).destory();  // drops a connection an earlier test left
        // The test run lowers the socket wait (REMOTEVIDEO_SOCKET_WAIT_MS): the stall takes seconds.
        // A size no other test uses: the library keeps the last size it reported from one
        // session to the next, and the first frame here must be a new one whatever ran before.
        try (SimProcess sim = new SimProcess("--size", "336x240", "--scene-rate", "0", "--stall-after", "2")) {
            logIn(sim);
            ThrowingVideo video = new ThrowingVideo();

            // The set-up is complete all the same: the frame pump runs on it.
            assertEquals("setViewerConfig", thrownBy(video::start));
            video.resetFPS();
            video.updateImage();
            // The first frame is a new size: its changed areas are not reported once the host threw.
            assertEquals("changeResolution", thrownBy(video::runImage));
            assertEquals(336, video.width());
            assertEquals("addClipBounds", thrownBy(video::runImage));
            video.getScreenUILang();
            assertEquals("getScreenUILangConf", thrownBy(video::runImage));
            assertEquals("errorHandler", thrownBy(video::runImage));
            assertEquals(-2, video.lastError());
            assertEquals(2, video.getFPS());
            video.destory();
            assertEquals(List.of("setViewerConfig", "changeResolution", "addClipBounds", "getScreenUILangConf",
                    "errorHandler"), video.calls);
        }
    }

    @Test
    void theListCallMayThrow() throws Exception {
        new RemoteVideo(16, 16).destory();  // drops a connection an earlier test left
        try (SimProcess sim = new SimProcess("--size", "352x240", "--scene-rate", "0")) {
            logIn(sim);
            ThrowingListVideo video = new ThrowingListVideo();
            assertEquals("setViewerConfig", thrownBy(video::start));
            video.resetFPS();
            video.updateImage();
            // No list while changeResolution's exception is pending; each frame after it throws anew.
            assertEquals("changeResolution", thrownBy(video::runImage));
            assertEquals("addClipBoundsList", thrownBy(video::runImage));
            assertEquals("addClipBoundsList", thrownBy(video::runImage));
            assertEquals(3, video.getFPS());
            video.destory();
            assertEquals(List.of("setViewerConfig", "changeResolution", "addClipBoundsList", "addClipBoundsList"),
                    video.calls);
        }
    }
}
