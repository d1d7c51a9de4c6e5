package remoteconsole.ui;

import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.File;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import org.junit.jupiter.api.Test;
import remoteconsole.jni.ConnectionInfo;
import remoteconsole.jni.Credentials;
import remoteconsole.jni.RMConnection;
import remoteconsole.jni.SimProcess;

class LifetimeTest {
    private static final int SESSIONS = 200;
    private static final int SETTLED = 20;

    private static int openDescriptors() {
        String[] fds = new File("/proc/self/fd").list();
        return fds == null ? -1 : fds.length;
    }

    private static long residentKiB() throws IOException {
        for (String line : Files.readAllLines(Path.of("/proc/self/status"))) {
            if (line.startsWith("VmRSS:")) {
                return Long.parseLong(line.replaceAll("[^0-9]", ""));
            }
        }
        return -1;
    }

    private static void settle() throws InterruptedException {
        // Direct buffers go with their objects: let the collector take the old viewers.
        for (int i = 0; i < 3; i++) {
            System.gc();
            Thread.sleep(20);
        }
    }

    private static void oneSession(int port, int index) {
        RMConnection connection = new RMConnection();
        assertTrue(connection.init(ConnectionInfo.class, Credentials.class), "init " + index);
        assertTrue(connection.keepActive(new ConnectionInfo("127.0.0.1", port)), "keepActive " + index);
        assertTrue(connection.checkValidUser(new Credentials("admin", "any")), "checkValidUser " + index);
        RemoteVideo video = new RemoteVideo(320 * 240 * 4, RemoteVideo.DEFAULT_CURSOR_CAPACITY);
        video.start();
        video.updateImage();
        for (int frame = 0; frame < 3; frame++) {
            assertTrue(video.runImage(), "session " + index + " frame " + frame);
        }
        assertTrue(video.keyboardAction(0x41, 0x1e, 0, 1), "key " + index);
        assertTrue(video.mouseAction(10, 20, 1, 0), "pointer " + index);
        video.destory();
    }

    @Test
    void manySessionsInOneVmHoldNoMore() throws Exception {
        new RemoteVideo(16, 16).destory();  // drops a connection an earlier test left
        int fdsSettled = 0;
        long rssSettled = 0;
        try (SimProcess sim = new SimProcess("--size", "320x240", "--scene-rate", "0")) {
            for (int i = 0; i < SESSIONS; i++) {
                oneSession(sim.port, i);
                // The JVM's own heap grows with the garbage of old viewers unless it is
                // collected now and then.
                if ((i + 1) % SETTLED == 0) {
                    settle();
                }
                if (i + 1 == SETTLED) {
                    fdsSettled = openDescriptors();
                    rssSettled = residentKiB();
                }
            }
        }
        settle();
        int fds = openDescriptors();
        long rss = residentKiB();
        // A leaked socket shows as one descriptor a session; a leaked screen as 6 MiB of
        // video buffer a session. Under the sanitizer, freed memory waits in its quarantine.
        System.out.println("LifetimeTest: " + fdsSettled + " descriptors and " + rssSettled + " KiB resident after "
                + SETTLED + " sessions, " + fds + " and " + rss + " KiB after " + SESSIONS);
        boolean sanitized = System.getenv("ASAN_OPTIONS") != null;
        long toleranceKiB = (sanitized ? 400 : 24) * 1024;
        assertTrue(fds <= fdsSettled + 2, "descriptors: " + fdsSettled + " after " + SETTLED + " sessions, " + fds
                + " after " + SESSIONS);
        assertTrue(rss <= rssSettled + toleranceKiB, "resident KiB: " + rssSettled + " after " + SETTLED
                + " sessions, " + rss + " after " + SESSIONS);
    }
}
