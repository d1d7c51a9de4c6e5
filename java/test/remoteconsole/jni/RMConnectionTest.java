package remoteconsole.jni;

import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.Map;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;

class RMConnectionTest {
    private static final String PASSWORD = "sim-test-secret";
    private final RMConnection connection = new RMConnection();

    /** A credentials class without the "passwd" field. */
    static class NoPassword {
        public String userName;
    }

    @BeforeEach
    void lookUpFields() {
        assertTrue(connection.init(ConnectionInfo.class, Credentials.class));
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
