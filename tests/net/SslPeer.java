// A peer of the SSL sockets from another maker: it speaks SSL 3.0 and nothing else.
//
// java SslPeer client|server PORT SUITE...
// java SslPeer stream PORT COUNT SIZE
//
// For each suite in turn it connects to the port, shakes hands in the given role allowing that one
// suite, sends "ping" and waits for the answer. It prints one line for each suite: the suite, then
// the protocol, suite and answer of the session, or "failed" and the reason. As a server it takes
// its keys from rsa.p12 and dsa.p12 in the current folder, whose password is "test".
//
// With "stream" it is a remote client, without a certificate, that opens with a hello in the form
// of SSL 2.0, as older peers do. It greets, sends COUNT messages of SIZE bytes, the byte at i of
// message m being (i * 7 + m) % 256, and waits for the end of the stream. It prints "sent COUNT",
// or "failed" and the reason.

import java.io.FileInputStream;
import java.io.InputStream;
import java.io.OutputStream;
import java.net.Socket;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.security.KeyStore;
import java.security.cert.X509Certificate;
import javax.net.ssl.KeyManager;
import javax.net.ssl.KeyManagerFactory;
import javax.net.ssl.SSLContext;
import javax.net.ssl.SSLSession;
import javax.net.ssl.SSLSocket;
import javax.net.ssl.TrustManager;
import javax.net.ssl.X509TrustManager;

public final class SslPeer {
  private static final int TIMEOUT_MILLISECONDS = 30_000;
  private static final char[] PASSWORD = "test".toCharArray();

  public static void main(String[] args) throws Exception {
    final boolean server = args[0].equals("server");
    final int port = Integer.parseInt(args[1]);
    final SSLContext context = SSLContext.getInstance("SSL");
    context.init(server ? keys() : null, new TrustManager[] {new TrustingManager()}, null);
    if (args[0].equals("stream")) {
      System.out.println(stream(context, port, Integer.parseInt(args[2]), Integer.parseInt(args[3])));
      return;
    }
    for (int index = 2; index < args.length; ++index) {
      System.out.println(args[index] + " " + exchange(context, server, port, args[index]));
    }
  }

  private static String exchange(SSLContext context, boolean server, int port, String suite) {
    try (Socket tcp = new Socket("127.0.0.1", port)) {
      tcp.setSoTimeout(TIMEOUT_MILLISECONDS);
      final SSLSocket ssl =
          (SSLSocket) context.getSocketFactory().createSocket(tcp, "127.0.0.1", port, true);
      ssl.setUseClientMode(!server);
      ssl.setEnabledProtocols(new String[] {"SSLv3"});
      ssl.setEnabledCipherSuites(new String[] {suite});
      ssl.startHandshake();
      final SSLSession session = ssl.getSession();
      final OutputStream out = ssl.getOutputStream();
      out.write("ping".getBytes(StandardCharsets.US_ASCII));
      out.flush();
      final byte[] answer = new byte[64];
      final InputStream in = ssl.getInputStream();
      final int count = in.read(answer);
      return session.getProtocol() + " " + session.getCipherSuite() + " "
          + (count > 0 ? new String(answer, 0, count, StandardCharsets.US_ASCII) : "");
    } catch (Exception exception) {
      return "failed " + exception;
    }
  }

  private static String stream(SSLContext context, int port, int count, int size) {
    try (Socket tcp = new Socket("127.0.0.1", port)) {
      tcp.setSoTimeout(TIMEOUT_MILLISECONDS);
      final SSLSocket ssl =
          (SSLSocket) context.getSocketFactory().createSocket(tcp, "127.0.0.1", port, true);
      ssl.setUseClientMode(true);
      ssl.setEnabledProtocols(new String[] {"SSLv2Hello", "SSLv3"});
      final OutputStream out = ssl.getOutputStream();
      // The hello's version, the protocol's and a process id, after the archive's mark.
      out.write(frame(littleEndian(0x5B481310, 2, 2, 7)));
      final InputStream in = ssl.getInputStream();
      final byte[] answer = new byte[20];
      for (int done = 0; done < answer.length;) {
        final int got = in.read(answer, done, answer.length - done);
        if (got < 0) return "failed at the hello";
        done += got;
      }
      for (int message = 0; message < count; ++message) {
        final byte[] payload = new byte[size];
        for (int i = 0; i < size; ++i) payload[i] = (byte) (i * 7 + message);
        out.write(frame(payload));
      }
      out.flush();
      while (in.read() >= 0) {}
      return "sent " + count;
    } catch (Exception exception) {
      return "failed " + exception;
    }
  }

  private static byte[] littleEndian(int... numbers) {
    final ByteBuffer bytes = ByteBuffer.allocate(4 * numbers.length).order(ByteOrder.LITTLE_ENDIAN);
    for (int number : numbers) bytes.putInt(number);
    return bytes.array();
  }

  private static byte[] frame(byte[] payload) {
    return ByteBuffer.allocate(4 + payload.length)
        .order(ByteOrder.LITTLE_ENDIAN)
        .putInt(payload.length)
        .put(payload)
        .array();
  }

  /** Both key stores in one, from which each suite takes the key of its kind. */
  private static KeyManager[] keys() throws Exception {
    final KeyStore all = KeyStore.getInstance("PKCS12");
    all.load(null, null);
    for (String kind : new String[] {"rsa", "dsa"}) {
      final KeyStore one = KeyStore.getInstance("PKCS12");
      try (InputStream file = new FileInputStream(kind + ".p12")) {
        one.load(file, PASSWORD);
      }
      final String alias = one.aliases().nextElement();
      all.setKeyEntry(kind, one.getKey(alias, PASSWORD), PASSWORD, one.getCertificateChain(alias));
    }
    final KeyManagerFactory factory = KeyManagerFactory.getInstance("SunX509");
    factory.init(all, PASSWORD);
    return factory.getKeyManagers();
  }

  /** Our certificates are self-signed, and who they name is not the question here. */
  private static final class TrustingManager implements X509TrustManager {
    @Override
    public void checkClientTrusted(X509Certificate[] chain, String type) {}

    @Override
    public void checkServerTrusted(X509Certificate[] chain, String type) {}

    @Override
    public X509Certificate[] getAcceptedIssuers() {
      return new X509Certificate[0];
    }
  }
}
