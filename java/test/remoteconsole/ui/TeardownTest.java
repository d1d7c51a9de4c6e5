package remoteconsole.ui;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Random;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicInteger;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;
import remoteconsole.jni.ConnectionInfo;
import remoteconsole.jni.Credentials;
import remoteconsole.jni.RMConnection;
import remoteconsole.jni.SimProcess;

/**
 * A host that tears down while the frame pump is still in the library: from one of its
 * callbacks, or from another thread during a decode or a blocked read, and a recording
 * unloaded while it plays. None of these may free what the pump still uses (the sanitizer
 * build reports it); the pump's call ends, and the next one finds no viewer.
 */
class TeardownTest {
    private static final int WIDTH = 1024;
    private static final int HEIGHT = 768;
    private static final int RUN_WAIT = Integer.parseInt(System.getenv().getOrDefault("REMOTEVIDEO_SOCKET_WAIT_MS", "30000"));

    /** Destroys the session from the named callback, once. */
    static final class DestroyingVideo extends RemoteVideo {
        final String at;
        final List<String> calls = new ArrayList<>();

        DestroyingVideo(String at) {
            super(WIDTH * HEIGHT * 4, DEFAULT_CURSOR_CAPACITY);
            this.at = at;
        }

        private void call(String callback) {
            calls.add(callback);
            if (callback.equals(at) && calls.indexOf(callback) == calls.size() - 1) {
                destory();
            }
        }

        @Override
        public void changeResolution(int w, int h) {
            super.changeResolution(w, h);
            call("changeResolution");
        }

        @Override
        public void addClipBounds(int x, int y, int w, int h) {
            call("addClipBounds");
        }

        @Override
        public void errorHandler(int code) {
            super.errorHandler(code);
            call("errorHandler");
        }
    }

    @BeforeEach
    void noSessionLeft() {
        new RemoteVideo(16, 16).destory();  // drops a connection an earlier test left
    }

    private static void logIn(SimProcess sim) {
        RMConnection connection = new RMConnection();
        assertTrue(connection.init(ConnectionInfo.class, Credentials.class));
        assertTrue(connection.keepActive(new ConnectionInfo("127.0.0.1", sim.port)));
        assertTrue(connection.checkValidUser(new Credentials("admin", "any")));
    }

    private static SimProcess sim(String... more) throws Exception {
        List<String> args = new ArrayList<>(List.of("--size", WIDTH + "x" + HEIGHT, "--scene-rate", "0"));
        args.addAll(List.of(more));
        return new SimProcess(args.toArray(new String[0]));
    }

    @ParameterizedTest
    @ValueSource(strings = {"changeResolution", "addClipBounds"})
    void destoryFromACallbackEndsTheFrame(String callback) throws Exception {
        try (SimProcess sim = sim()) {
            logIn(sim);
            DestroyingVideo video = new DestroyingVideo(callback);
            video.start();
            video.resetFPS();
            video.updateImage();
            assertFalse(video.runImage());
            // Nothing after the callback that destroyed: no more areas, no error.
            assertEquals(callback, video.calls.get(video.calls.size() - 1));
            assertEquals(0, video.getFPS());
            assertFalse(video.runImage());
            assertFalse(video.keyboardAction(0x41, 0x1e, 0, 1));
            video.destory();
        }
    }

    /** A pump thread that runs full frames until told to stop. */
    private static Thread pump(RemoteVideo video, AtomicInteger frames, AtomicBoolean stop) {
        Thread t = new Thread(() -> {
            while (!stop.get()) {
                video.refresh();
                if (video.runImage()) {
                    frames.incrementAndGet();
                }
            }
        }, "pump");
        t.start();
        return t;
    }

    @Test
    void destoryFromAnotherThreadDuringTheFrames() throws Exception {
        Random random = new Random(7);
        try (SimProcess sim = sim()) {
            // Each session ends at another point of a frame, most of which is its decode.
            for (int session = 0; session < 30; session++) {
                logIn(sim);
                RemoteVideo video = new RemoteVideo(WIDTH * HEIGHT * 4, RemoteVideo.DEFAULT_CURSOR_CAPACITY);
                video.start();
                video.updateImage();
                AtomicInteger frames = new AtomicInteger();
                AtomicBoolean stop = new AtomicBoolean();
                Thread pump = pump(video, frames, stop);
                long start = System.nanoTime();
                while (frames.get() < 3 && pump.isAlive()) {
                    Thread.onSpinWait();
                }
                long frameNanos = (System.nanoTime() - start) / 3;
                TimeUnit.NANOSECONDS.sleep((long) (random.nextDouble() * frameNanos));
                video.destory();
                stop.set(true);
                pump.join(10_000);
                assertFalse(pump.isAlive(), "session " + session);
                assertFalse(video.runImage());
            }
        }
    }

    @Test
    void destoryEndsABlockedRead() throws Exception {
        // The documented way for a host to end a wait at once: the socket wait is 30 s here, and
        // the read must end within a second of the destory.
        assertTrue(RMConnection.setSocketWait(30_000));
        try (SimProcess sim = sim("--stall-after", "2")) {
            logIn(sim);
            RemoteVideo video = new RemoteVideo(WIDTH * HEIGHT * 4, RemoteVideo.DEFAULT_CURSOR_CAPACITY);
            video.start();
            video.updateImage();
            assertTrue(video.runImage());
            assertTrue(video.runImage());
            Thread pump = new Thread(video::runImage, "pump");
            pump.start();
            Thread.sleep(200);
            video.destory();
            pump.join(1_000);
            assertFalse(pump.isAlive(), "runImage still waits for the controller");
            assertEquals(0, video.lastError(), "no errorHandler after the destory");
        } finally {
            RMConnection.setSocketWait(RUN_WAIT);
        }
    }

    @Test
    void aShorterSocketWaitHoldsForTheConnectionInUse() throws Exception {
        try (SimProcess sim = sim("--stall-after", "2")) {
            logIn(sim);
            RemoteVideo video = new RemoteVideo(WIDTH * HEIGHT * 4, RemoteVideo.DEFAULT_CURSOR_CAPACITY);
            video.start();
            video.updateImage();
            assertTrue(video.runImage());
            assertTrue(video.runImage());
            assertTrue(RMConnection.setSocketWait(300));
            long start = System.nanoTime();
            assertFalse(video.runImage());
            long took = (System.nanoTime() - start) / 1_000_000;
            assertEquals(-2, video.lastError());
            assertTrue(took >= 250 && took < 1500, took + " ms");
            video.destory();
        } finally {
            RMConnection.setSocketWait(RUN_WAIT);
        }
    }

    @Test
    void unloadWhileARecordingPlays(@TempDir Path dir) throws Exception {
        Path recording = dir.resolve("session.rec");
        try (SimProcess sim = sim()) {
            logIn(sim);
            RemoteVideo video = new RemoteVideo(WIDTH * HEIGHT * 4, RemoteVideo.DEFAULT_CURSOR_CAPACITY);
            video.start();
            video.updateImage();
            assertTrue(video.runImage());
            assertTrue(video.screenRecordingStartCapture(recording.toString()));
            for (int i = 0; i < 6; i++) {
                video.refresh();
                assertTrue(video.runImage());
            }
            assertTrue(video.screenRecordingStopCapture());
            assertTrue(video.runImage());
            assertTrue(Files.size(recording) > 0);

            for (int round = 0; round < 8; round++) {
                assertTrue(video.screenRecordingLoad(recording.toString()), "round " + round);
                AtomicBoolean stop = new AtomicBoolean();
                AtomicInteger frames = new AtomicInteger();
                Thread player = new Thread(() -> {
                    while (!stop.get()) {
                        if (video.runImage()) {
                            frames.incrementAndGet();
                        } else {
                            video.screenRecordingStop();  // from the start again
                        }
                    }
                }, "player");
                player.start();
                while (frames.get() < 1 + round % 4) {
                    Thread.onSpinWait();
                }
                TimeUnit.MICROSECONDS.sleep(round * 200L);
                assertTrue(video.screenRecordingUnload());
                stop.set(true);
                player.join(10_000);
                assertFalse(player.isAlive());
            }
            video.destory();
        }
    }

    @Test
    void aRefreshWaitingForTheMonitorLeavesTheBufferItEntered() throws Exception {
        try (SimProcess sim = sim()) {
            logIn(sim);
            RemoteVideo first = new RemoteVideo(WIDTH * HEIGHT * 4, RemoteVideo.DEFAULT_CURSOR_CAPACITY);
            first.start();
            first.destory();
            // The first viewer's frame buffer is the monitor until the next init.
            logIn(sim);
            RemoteVideo second = new RemoteVideo(WIDTH * HEIGHT * 4, RemoteVideo.DEFAULT_CURSOR_CAPACITY);
            Thread refresher = new Thread(second::refresh, "refresh");
            synchronized (first.frameBuffer) {
                refresher.start();
                long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(5);
                while (refresher.getState() != Thread.State.BLOCKED && System.nanoTime() < deadline) {
                    Thread.onSpinWait();
                }
                second.start();  // the second buffer becomes the monitor
            }
            refresher.join(5_000);
            assertFalse(refresher.isAlive(), "refresh cannot leave the monitor");
            // Both buffers are free again.
            synchronized (first.frameBuffer) {
                synchronized (second.frameBuffer) {
                    second.refresh();
                }
            }
            second.destory();
        }
    }
}
