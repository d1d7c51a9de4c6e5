package remoteconsole.ui;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Path;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import remoteconsole.jni.ConnectionInfo;
import remoteconsole.jni.Credentials;
import remoteconsole.jni.RMConnection;
import remoteconsole.jni.SimProcess;

/** Every entry point called where the host's order of calls does not allow it. */
class CallOrderTest {
    private final RMConnection connection = new RMConnection();

    @BeforeEach
    void noViewerNoConnection() {
        new RemoteVideo(16, 16).destory();  // drops a connection an earlier test left
    }

    /** Every RemoteVideo entry point without a viewer set up: false, zero or nothing. */
    private static void everyViewerCallFails(RemoteVideo video, Path dir) {
        assertFalse(video.runImage());
        video.updateImage();
        video.refresh();
        video.changeScreenInfo(4, 444);
        assertEquals(0, video.getScreenLevel());
        assertEquals(0, video.getScreenMode());
        video.getFPS();
        video.resetFPS();
        assertEquals(0, video.getFPS());
        video.getPlatVer();
        assertFalse(video.keyboardAction(0x41, 0x1e, 0, 1));
        assertFalse(video.mouseAction(1, 2, 1, 0));
        video.getMouseMode();
        assertFalse(video.setMouseMode(1));
        video.syncMouse();
        assertFalse(video.updateInfo());
        assertFalse(video.hotPlug());
        assertFalse(video.sendPrivilegeCtrl(1, 0, new byte[64]));
        assertFalse(video.sendPrivilegeCtrl(1, 0, null));
        video.doCatch(1);
        video.doCatch(0);
        video.stopCatch();
        assertFalse(video.screenRecordingStopCapture());
        assertFalse(video.screenRecordingUnload());
        assertFalse(video.screenRecordingLoad(dir.resolve("missing.rec").toString()));
        assertFalse(video.screenRecordingLoad(null));
        assertFalse(video.screenRecordingStartCapture(null));
        video.destory();
        video.destory();
    }

    private static void noConnectionCallsFail(RemoteVideo video) {
        assertFalse(video.sendKeepAliveAck());
        assertFalse(video.setScreenUILang(1));
        video.getScreenUILang();
    }

    @Test
    void beforeRMConnectionInit(@TempDir Path dir) throws Exception {
        assertFalse(connection.init(null, null));  // no field IDs, as before the first init
        try (SimProcess sim = new SimProcess("--scene-rate", "0")) {
            assertFalse(connection.keepActive(new ConnectionInfo("127.0.0.1", sim.port)));
            assertFalse(connection.checkValidUser(new Credentials("admin", "any")));
            assertFalse(connection.keepActive(null));
            RemoteVideo video = new RemoteVideo(640 * 480 * 4, 64);
            video.start();
            noConnectionCallsFail(video);
            everyViewerCallFails(video, dir);
        }
        assertTrue(connection.init(ConnectionInfo.class, Credentials.class));
        assertFalse(connection.checkValidUser(null));
    }

    @Test
    void beforeKeepActive(@TempDir Path dir) {
        assertTrue(connection.init(ConnectionInfo.class, Credentials.class));
        assertFalse(connection.checkValidUser(new Credentials("admin", "any")));
        RemoteVideo video = new RemoteVideo(640 * 480 * 4, 64);
        video.start();  // refused: no connection
        noConnectionCallsFail(video);
        everyViewerCallFails(video, dir);
    }

    @Test
    void afterAFailedKeepActive() {
        assertTrue(connection.init(ConnectionInfo.class, Credentials.class));
        assertFalse(connection.keepActive(new ConnectionInfo("127.0.0.1", 1)));
        // The failed connection is no connection: no login is tried on it.
        assertFalse(connection.checkValidUser(new Credentials("admin", "any")));
    }

    @Test
    void beforeAndAfterTheViewerAndTwice(@TempDir Path dir) throws Exception {
        assertTrue(connection.init(ConnectionInfo.class, Credentials.class));
        assertTrue(connection.init(ConnectionInfo.class, Credentials.class));
        try (SimProcess sim = new SimProcess("--size", "320x240", "--scene-rate", "0")) {
            assertTrue(connection.keepActive(new ConnectionInfo("127.0.0.1", sim.port)));
            assertTrue(connection.checkValidUser(new Credentials("admin", "any")));
            // A second login on the same connection is refused at once.
            assertFalse(connection.checkValidUser(new Credentials("admin", "any")));

            RemoteVideo video = new RemoteVideo(320 * 240 * 4, RemoteVideo.DEFAULT_CURSOR_CAPACITY);
            everyViewerCallFails(video, dir);  // ends with destory: the connection is gone too
            assertTrue(connection.keepActive(new ConnectionInfo("127.0.0.1", sim.port)));
            assertTrue(connection.checkValidUser(new Credentials("admin", "any")));

            video.start();
            // Refused, and the first one stays: one session per process.
            IllegalStateException second = assertThrows(IllegalStateException.class, video::start);
            assertTrue(second.getMessage().startsWith("one session per process"), second.getMessage());
            assertThrows(IllegalStateException.class, new RemoteVideo()::start);
            assertFalse(connection.keepActive(new ConnectionInfo("127.0.0.1", sim.port)));  // viewer bound
            video.updateImage();
            assertTrue(video.runImage());
            assertTrue(video.keyboardAction(0x41, 0x1e, 0, 1));
            video.stopCatch();
            video.stopCatch();
            video.destory();

            noConnectionCallsFail(video);
            everyViewerCallFails(video, dir);
            assertFalse(connection.checkValidUser(new Credentials("admin", "any")));
        }
    }

    /** Calls this until the thread has ended, at most ten seconds; whether it has. */
    private static boolean endsWith(Thread loop, Runnable call) throws InterruptedException {
        for (int i = 0; i < 1000 && loop.isAlive(); i++) {
            call.run();  // again and again: the loop may not have entered the library yet
            loop.join(10);
        }
        return !loop.isAlive();
    }

    // A viewer that reconnects, or a second console in the JVM: destory ends the capture loop,
    // and the next one runs until it is stopped, as the first did.
    @Test
    void destoryEndsTheCaptureLoopAndTheNextOneRuns() throws Exception {
        RemoteVideo video = new RemoteVideo(16, 16);
        Thread first = new Thread(video::catchLoop, "first capture loop");
        first.start();
        assertTrue(endsWith(first, video::destory), "destory ends the loop");
        Thread second = new Thread(video::catchLoop, "second capture loop");
        second.start();
        try {
            second.join(200);
            assertTrue(second.isAlive(), "the next loop runs");
        } finally {
            assertTrue(endsWith(second, video::stopCatch), "stopCatch ends it");
        }
    }

    /** Counts the setViewerConfig that only the init which binds its viewer makes. */
    static final class CountingVideo extends RemoteVideo {
        static final java.util.concurrent.atomic.AtomicInteger bound = new java.util.concurrent.atomic.AtomicInteger();

        CountingVideo() {
            super(320 * 240 * 4, DEFAULT_CURSOR_CAPACITY);
        }

        @Override
        public void setViewerConfig(int type, byte[] data) {
            bound.incrementAndGet();
        }
    }

    @Test
    void ofTwoInitsAtOnceOneBindsItsViewer() throws Exception {
        assertTrue(connection.init(ConnectionInfo.class, Credentials.class));
        try (SimProcess sim = new SimProcess("--size", "320x240", "--scene-rate", "0")) {
            for (int round = 0; round < 20; round++) {
                assertTrue(connection.keepActive(new ConnectionInfo("127.0.0.1", sim.port)));
                assertTrue(connection.checkValidUser(new Credentials("admin", "any")));
                CountingVideo.bound.set(0);
                java.util.concurrent.atomic.AtomicInteger refused = new java.util.concurrent.atomic.AtomicInteger();
                java.util.concurrent.CyclicBarrier together = new java.util.concurrent.CyclicBarrier(2);
                Thread[] threads = new Thread[2];
                for (int i = 0; i < 2; i++) {
                    CountingVideo video = new CountingVideo();
                    threads[i] = new Thread(() -> {
                        try {
                            together.await();
                        } catch (Exception e) {
                            throw new AssertionError(e);
                        }
                        try {
                            video.start();
                        } catch (IllegalStateException e) {
                            refused.incrementAndGet();  // the other one's viewer: a second session
                        }
                    });
                    threads[i].start();
                }
                for (Thread t : threads) {
                    t.join();
                }
                assertEquals(1, CountingVideo.bound.get(), "round " + round);
                assertEquals(1, refused.get(), "round " + round);
                new RemoteVideo(16, 16).destory();
            }
        }
    }
}
