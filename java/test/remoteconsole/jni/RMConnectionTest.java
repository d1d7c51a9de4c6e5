package remoteconsole.jni;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.Map;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import remoteconsole.ui.RemoteVideo;

class RMConnectionTest {
    private static final String PASSWORD = "sim-test-secret";
    private final RMConnection connection = new RMConnection();

    /** A credentials class without the "passwd" field. */
    static class NoPassword {
        public String userName;
    }

    /** The socket wait of the test run (REMOTEVIDEO_SOCKET_WAIT_MS), which a test may change. */
    static final int RUN_WAIT = Integer.parseInt(System.getenv().getOrDefault("REMOTEVIDEO_SOCKET_WAIT_MS", "30000"));

    @BeforeEach
    void lookUpFields() {
        assertTrue(connection.init(ConnectionInfo.class, Credentials.class));
    }

    @AfterEach
    void restoreTheWait() {
        assertTrue(RMConnection.setSocketWait(RUN_WAIT));
    }

    /** keepActive on a thread of its own, started once it is under way. */
    private CompletableFuture<Boolean> keepActiveElsewhere(int port) throws InterruptedException {
        CompletableFuture<Boolean> done = CompletableFuture.supplyAsync(
                () -> new RMConnection().keepActive(new ConnectionInfo("127.0.0.1", port)));
        Thread.sleep(300);
        return done;
    }

    @Test
    void aDestoryOrANewerKeepActiveEndsAConnectThatGetsNoAnswer() throws Exception {
        // Without them the connect would wait for the whole 20 s.
        assertTrue(RMConnection.setSocketWait(20_000));
        try (DeadListener dead = new DeadListener(); SimProcess live = new SimProcess()) {
            CompletableFuture<Boolean> first = keepActiveElsewhere(dead.port);
            new RemoteVideo(16, 16).destory();
            assertFalse(first.get(1500, TimeUnit.MILLISECONDS));
            assertEquals("[keepActive] 127.0.0.1 port " + dead.port + ": the connect was ended by RemoteVideo.destory",
                    RMConnection.lastFailure());

            CompletableFuture<Boolean> again = keepActiveElsewhere(dead.port);
            assertTrue(connection.keepActive(new ConnectionInfo("127.0.0.1", live.port)));
            assertFalse(again.get(1500, TimeUnit.MILLISECONDS));
            // The newer one's connection is the one that stays.
            assertTrue(connection.checkValidUser(new Credentials("admin", PASSWORD)));
        }
    }

    @Test
    void aFailedSetUpCallSaysWhy() throws Exception {
        int closed;
        try (SimProcess sim = new SimProcess()) {
            closed = sim.port;
        }
        assertFalse(connection.keepActive(new ConnectionInfo("127.0.0.1", closed)));
        assertEquals("[keepActive] 127.0.0.1 port " + closed + ": Connection refused", RMConnection.lastFailure());
        try (SimProcess sim = new SimProcess("--protocol-version", "SSH-2.0-OpenSSH_9.2p1\\n")) {
            assertFalse(connection.keepActive(new ConnectionInfo("127.0.0.1", sim.port)));
            assertEquals("[keepActive] 127.0.0.1 port " + sim.port
                    + ": not an RFB server: it sent \"SSH-2.0-Open\", in the version exchange", RMConnection.lastFailure());
        }
        try (SimProcess sim = simWithLogin()) {
            assertTrue(connection.keepActive(new ConnectionInfo("127.0.0.1", sim.port)));
            assertNull(RMConnection.lastFailure(), "a call that went through clears it");
            assertFalse(connection.checkValidUser(new Credentials("admin", "not-the-password")));
            assertEquals("[checkValidUser] the controller refused the login: \"Invalid user name or password\"",
                    RMConnection.lastFailure());
        }
        assertFalse(connection.init(ConnectionInfo.class, NoPassword.class));
        assertEquals("[RMConnection.init] the credentials class has no field \"passwd\" of type String",
                RMConnection.lastFailure());
        new RemoteVideo(16, 16).start();  // on the connection whose login was refused
        assertEquals("[RemoteVideo.init] not logged in (call RMConnection.checkValidUser first): the viewer is not set up",
                RMConnection.lastFailure());
    }

    @Test
    void theKitLogsTheDiagnosticLinesToTheSystemLoggerWhenAsked() throws Exception {
        java.util.logging.Logger jul = java.util.logging.Logger.getLogger(Diagnostics.LOGGER_NAME);
        java.util.concurrent.BlockingQueue<java.util.logging.LogRecord> records =
                new java.util.concurrent.LinkedBlockingQueue<>();
        java.util.logging.Handler handler = new java.util.logging.Handler() {
            @Override
            public void publish(java.util.logging.LogRecord r) {
                records.add(r);
            }

            @Override
            public void flush() {}

            @Override
            public void close() {}
        };
        jul.addHandler(handler);
        Diagnostics.toSystemLogger();
        try {
            assertFalse(connection.keepActive(null));
            java.util.logging.LogRecord r = records.poll(5, TimeUnit.SECONDS);
            assertEquals("[keepActive] no connection parameters (call RMConnection.init first)", r.getMessage());
            assertEquals(java.util.logging.Level.INFO, r.getLevel());
            assertFalse(connection.keepActive(new ConnectionInfo("127.0.0.1", 1)));
            r = records.poll(5, TimeUnit.SECONDS);
            assertTrue(r.getMessage().startsWith("connect failed sd:"), r.getMessage());
            assertEquals(java.util.logging.Level.WARNING, r.getLevel());
        } finally {
            Diagnostics.toStandardOutput();
            jul.removeHandler(handler);
        }
    }

    @Test
    void theHostTakesTheDiagnosticLinesWhenItAsks() {
        RMConnection.captureDiagnostics(true);
        try {
            assertFalse(connection.keepActive(null));
            assertFalse(RMConnection.setSocketWait(0));
            assertEquals("[keepActive] no connection parameters (call RMConnection.init first)",
                    RMConnection.takeDiagnostic(1000));
            assertEquals("[setSocketWait] 0 is not a number of milliseconds from 1 to 3600000; the wait stays "
                    + RUN_WAIT + " ms", RMConnection.takeDiagnostic(1000));
            assertNull(RMConnection.takeDiagnostic(0));
        } finally {
            RMConnection.captureDiagnostics(false);
        }
    }

    private static SimProcess simWithLogin(String... extra) throws Exception {
        String[] args = new String[4 + extra.length];
        args[0] = "--user";
        args[1] = "admin";
        args[2] = "--password-env";
        args[3] = "SIM_PASSWORD";
        System.arraycopy(extra, 0, args, 4, extra.length);
        return new SimProcess(Map.of("SIM_PASSWORD", PASSWORD), args);
    }

    @Test
    void connectsAndLogsIn() throws Exception {
        try (SimProcess sim = simWithLogin()) {
            assertTrue(connection.keepActive(new ConnectionInfo("127.0.0.1", sim.port)));
            assertTrue(connection.checkValidUser(new Credentials("admin", PASSWORD)));
        }
    }

    @Test
    void wrongPasswordIsRefused() throws Exception {
        try (SimProcess sim = simWithLogin()) {
            assertTrue(connection.keepActive(new ConnectionInfo("localhost", sim.port)));
            assertFalse(connection.checkValidUser(new Credentials("admin", "not-the-password")));
        }
    }

    @Test
    void refusedLoginWithLongReasonKeepsTheVmUsable() throws Exception {
        try (SimProcess sim = new SimProcess("--refuse", "x".repeat(500))) {
            assertTrue(connection.keepActive(new ConnectionInfo("127.0.0.1", sim.port)));
            assertFalse(connection.checkValidUser(new Credentials("admin", PASSWORD)));
        }
        // A second session in the same VM replaces the first connection.
        try (SimProcess sim = simWithLogin()) {
            assertTrue(connection.keepActive(new ConnectionInfo("127.0.0.1", sim.port)));
            assertTrue(connection.checkValidUser(new Credentials("admin", PASSWORD)));
        }
    }

    @Test
    void otherProtocolVersionIsRefused() throws Exception {
        try (SimProcess sim = new SimProcess("--version", "RFB 003.007\\n")) {
            assertFalse(connection.keepActive(new ConnectionInfo("127.0.0.1", sim.port)));
        }
    }

    @Test
    void oversizedFieldsAreRefusedNotCut() throws Exception {
        try (SimProcess sim = simWithLogin()) {
            assertFalse(connection.keepActive(new ConnectionInfo("h".repeat(52), sim.port)));
            assertTrue(connection.keepActive(new ConnectionInfo("127.0.0.1", sim.port)));
            assertFalse(connection.checkValidUser(new Credentials("u".repeat(24), PASSWORD)));
        }
    }

    @Test
    void missingFieldsAndValues() {
        assertFalse(connection.init(ConnectionInfo.class, NoPassword.class));
        assertFalse(connection.keepActive(new ConnectionInfo(null, 1)));
        assertTrue(connection.init(ConnectionInfo.class, Credentials.class));
        assertFalse(connection.checkValidUser(new Credentials(null, null)));
    }

    @Test
    void refusedConnectionIsFalse() throws Exception {
        int port;
        try (SimProcess sim = new SimProcess()) {
            port = sim.port;
        }
        assertFalse(connection.keepActive(new ConnectionInfo("127.0.0.1", port)));
        assertFalse(connection.keepActive(new ConnectionInfo("no-such-host.invalid", 5900)));
    }
}
